// Every window writes a moment in one form, the locale's: its abbreviated date and short time, in
// the user's zone; a time alone is that short time.
#include "app/presentation/ShownDate.hpp"
#include "platform/locale/CurrentTimeLocale.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace corvane::shownDateTests {
namespace {

TEST(ShownDate, IsTheLocalesAbbreviatedDateAndShortTimeInTheZone) {
    const Date date = Date::fromUnixSeconds(1'798'181'280); // 2026-12-25T06:48:00Z
    const struct {
        std::string_view locale;
        std::string_view zone;
        std::string_view date;
        std::string_view time;
    } cases[] = {
        {"en_US", "UTC", "Dec 25, 2026, 6:48\u202FAM", "6:48\u202FAM"},
        {"en_US", "America/New_York", "Dec 25, 2026, 1:48\u202FAM", "1:48\u202FAM"},
        {"en_GB", "Europe/London", "25 Dec 2026, 06:48", "06:48"},
        {"de_DE", "Europe/Berlin", "25.12.2026, 07:48", "07:48"},
        {"en_US", "Pacific/Kiritimati", "Dec 25, 2026, 8:48\u202FPM", "8:48\u202FPM"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(std::string(example.locale) + " " + std::string(example.zone));
        const text::TimeZone zone{std::string(example.zone)};
        EXPECT_EQ(shownDate(date, example.locale, zone), example.date);
        EXPECT_EQ(shownTime(date, example.locale, zone), example.time);
    }
}

// Without a locale and a zone, the user's: the POSIX variables and TZ, read at each call.
TEST(ShownDate, FollowsTheUsersLocaleAndZone) {
    const Date date = Date::fromUnixSeconds(1'798'181'280);
    const testing::ScopedEnvironment zone("TZ", "Europe/Berlin");
    {
        const testing::ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(shownDate(date), "25.12.2026, 07:48");
        EXPECT_EQ(shownTime(date), "07:48");
    }
    // The C locale writes as English in the United States does, not in a format of its own.
    const testing::ScopedEnvironment locale("LC_ALL", "C");
    EXPECT_EQ(shownDate(date),
              shownDate(date, platform::currentTimeLocale(), text::TimeZone{"Europe/Berlin"}));
    EXPECT_EQ(shownDate(date), "Dec 25, 2026, 7:48\u202FAM");
}

} // namespace
} // namespace corvane::shownDateTests
