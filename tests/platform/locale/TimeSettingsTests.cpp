/*
 * Checks that the current time zone and time locale are taken from environment variables. The
 * tests set the variables through ScopedEnvironment objects, which must be alive while the
 * function under test is called.
 */
#include "platform/locale/CurrentTimeLocale.hpp"
#include "platform/locale/CurrentTimeZone.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::platform::timeSettingsTests {
namespace {

TEST(CurrentTimeZone, FollowsTZ) {
    {
        // The block ends this setting before the next one begins. The second call must then give
        // the new zone, so the first answer may not be kept.
        const corvane::testing::ScopedEnvironment zone("TZ", "UTC");
        EXPECT_EQ(currentTimeZone().identifier, "UTC");
    }
    const corvane::testing::ScopedEnvironment zone("TZ", "America/New_York");
    EXPECT_EQ(currentTimeZone().identifier, "America/New_York");
}

TEST(CurrentTimeLocale, ComesFromThePosixVariablesInTheirOrder) {
    // An empty LC_ALL counts as unset and the next variable decides. The encoding and the modifier
    // are dropped, as in "fr_FR@euro" to "fr_FR", and both "C" and no variable at all give
    // "en_US_POSIX".
    const struct {
        std::optional<std::string> all, time, lang;
        std::string locale;
    } cases[] = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de_DE"},
        {std::nullopt, "fr_FR@euro", "de_DE.UTF-8", "fr_FR"},
        {"en_GB.UTF-8", "fr_FR", "de_DE", "en_GB"},
        {"", std::nullopt, "de_DE", "de_DE"},
        {"C", std::nullopt, "de_DE", "en_US_POSIX"},
        {std::nullopt, std::nullopt, std::nullopt, "en_US_POSIX"},
    };
    for (const auto& row : cases) {
        // All three are set for every row, so that the variables of whoever runs the tests cannot
        // decide the result.
        const corvane::testing::ScopedEnvironment all("LC_ALL", row.all);
        const corvane::testing::ScopedEnvironment time("LC_TIME", row.time);
        const corvane::testing::ScopedEnvironment lang("LANG", row.lang);
        EXPECT_EQ(currentTimeLocale(), row.locale) << row.locale;
    }
}

} // namespace
} // namespace corvane::platform::timeSettingsTests
