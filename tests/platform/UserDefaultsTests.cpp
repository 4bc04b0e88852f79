#include "platform/UserDefaults.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::platform {
namespace {

TEST(FileUserDefaults, KeepsDataAcrossInstancesInAPrivateFile) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "config/Corvane/defaults.json";
    {
        FileUserDefaults defaults(file);
        EXPECT_FALSE(defaults.data("settings.v2"));
        defaults.setData("settings.v2", R"({"countdownSeconds":7})");
        defaults.setData("other", "x");
        defaults.remove("other");
        EXPECT_TRUE(defaults.synchronize());
    }
    FileUserDefaults reopened(file);
    EXPECT_EQ(reopened.data("settings.v2"), R"({"countdownSeconds":7})");
    EXPECT_FALSE(reopened.data("other"));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileUserDefaults, ADamagedFileReadsAsEmptyAndOtherValuesAreNotData) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "bad.json") << "{not json";
    EXPECT_FALSE(FileUserDefaults(folder / "bad.json").data("settings.v2"));
    std::ofstream(folder / "number.json") << R"({"settings.v2": 5})";
    EXPECT_FALSE(FileUserDefaults(folder / "number.json").data("settings.v2"));
}

TEST(FileUserDefaults, SynchronizeReportsAFailedWrite) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    FileUserDefaults defaults(folder / "blocker/defaults.json");
    defaults.setData("k", "v");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_THROW(defaults.setData("k", "\xff"), std::invalid_argument);
}

} // namespace
} // namespace corvane::platform
