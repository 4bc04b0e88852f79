#include "domain/text/formats/PatternDate.hpp"
#include "domain/text/formats/RegularExpression.hpp"
#include "domain/text/formats/TimeZone.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace corvane::text::formatsTests {
namespace {

constexpr std::string_view pattern = "MMM d, yyyy h:mm a";

TEST(PatternDate, TheWholeTextMustMatchThePattern) {
    const TimeZone utc{"UTC"};
    const Date expected = Date::fromUnixSeconds(1757084640); // 2025-09-05T15:04:00Z
    EXPECT_EQ(parsePatternDate("Sep 5, 2025 3:04 PM", pattern, "en_US_POSIX", utc), expected);
    EXPECT_EQ(parsePatternDate("Sep 5, 2025 3:04 PM", pattern, "en_US_POSIX", TimeZone{"Europe/Berlin"}),
              expected.advanced(-2 * 3600));
    for (const char* text : {"Sep 5, 2025 3:04 PM.", "Sep 5, 2025 3:04", "Sep 31, 2025 3:04 PM",
                             "Sep 5, 2025 13:04 PM", "5 Sep 2025 3:04 PM", ""}) {
        EXPECT_EQ(parsePatternDate(text, pattern, "en_US_POSIX", utc), std::nullopt) << text;
    }
}

TEST(TimeZone, TheCurrentZoneFollowsTZ) {
    {
        const testing::ScopedEnvironment zone("TZ", "UTC");
        EXPECT_EQ(TimeZone::current().identifier, "UTC");
    }
    const testing::ScopedEnvironment zone("TZ", "America/New_York");
    EXPECT_EQ(TimeZone::current().identifier, "America/New_York");
}

TEST(RegularExpression, ReplacesEveryMatchWithItsGroups) {
    const std::string ordinals = R"((\d)(st|nd|rd|th)\b)";
    EXPECT_EQ(replacingMatches("Sep 1st, 2nd, 3rd and 24th", ordinals, "$1"), "Sep 1, 2, 3 and 24");
    EXPECT_EQ(replacingMatches("the 5thly 5 th", ordinals, "$1"), "the 5thly 5 th");
    EXPECT_EQ(replacingMatches("fünf 5th", ordinals, "$1"), "fünf 5");
}

} // namespace
} // namespace corvane::text::formatsTests
