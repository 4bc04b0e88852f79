#include "platform/LoginItem.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace corvane::platform::loginItemTests {
namespace {

using testing::contentOf;

TEST(AutostartLoginItem, WritesAnEntryThatStartsTheProgramAsALoginItemAndRemovesIt) {
    corvane::testing::TemporaryDirectory folder;
    const auto entry = folder / "config" / "autostart" / "corvane.desktop";
    // Spaces, quotes, "$", "%" and "\" in the path survive the entry's two levels of escaping.
    AutostartLoginItem item(entry, "/opt/My Apps/co\"r$v%a\\ne");

    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
    // An entry that starts another program is not ours.
    EXPECT_FALSE(AutostartLoginItem(entry, "/opt/other").isEnabled());
    const std::string text = contentOf(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/co\\\\\"r\\\\$v%%a\\\\\\\\ne\" --login-item\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(testing::modeOf(entry), 0600);

    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.isEnabled());
    item.setEnabled(false); // removing a missing entry is no error
}

} // namespace
} // namespace corvane::platform::loginItemTests
