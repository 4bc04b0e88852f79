// Mains power read from a power-supply class folder laid out as the kernel's.
#include "platform/power/PowerSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::platform::powerSourceTests {
namespace {

// One supply is a folder below the class folder, with its type and online state as small files in
// it.
struct Supply {
    std::string name;
    std::string type;
    std::string online; // empty: no "online" attribute
};

// Both conditions must hold for the same supply: type "Mains" and online "1". A USB supply that is
// online does not count, and a battery listed first does not hide the mains after it.
TEST(PowerSource, OnACExactlyWhenAMainsSupplyIsOnline) {
    struct Case {
        const char* name;
        std::vector<Supply> supplies;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no supplies", {}, false},
        {"mains online", {{"AC", "Mains", "1"}}, true},
        {"mains offline, battery", {{"AC", "Mains", "0"}, {"BAT0", "Battery", ""}}, false},
        {"an online USB supply", {{"usb", "USB", "1"}}, false},
        {"a battery and an online mains", {{"BAT0", "Battery", ""}, {"ADP1", "Mains", "1"}}, true},
    };
    for (const Case& tested : cases) {
        corvane::testing::TemporaryDirectory root;
        for (const Supply& supply : tested.supplies) {
            std::filesystem::create_directories(root / supply.name);
            // The value ends with a line feed, so the reader has to compare without it: "Mains\n"
            // must still match.
            std::ofstream(root / supply.name / "type") << supply.type << "\n";
            if (!supply.online.empty())
                std::ofstream(root / supply.name / "online") << supply.online << "\n";
        }
        EXPECT_EQ(PowerSource(root.path()).isOnACPower(), tested.expected) << tested.name;
    }
    // A missing class folder gives the same answer as an empty one, and no exception.
    EXPECT_FALSE(PowerSource("/nonexistent/power_supply").isOnACPower()) << "nothing can be read";
}

} // namespace
} // namespace corvane::platform::powerSourceTests
