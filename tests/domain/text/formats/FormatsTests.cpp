/*
 * Checks how dates are read from and written to text, and how a regular expression rewrites text.
 * Parsing takes a pattern, a locale and a zone and yields no date unless the whole text fits; a
 * bare time of day becomes its next occurrence after a given moment. The formatting tests switch
 * zone and locale between calls on the same instant, so settings left over from an earlier call
 * would show up as a wrong result.
 */
#include "domain/text/formats/DateText.hpp"
#include "domain/text/formats/PatternDate.hpp"
#include "domain/text/formats/RegularExpression.hpp"
#include "domain/text/formats/TimeOfDay.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::text::formatsTests {
namespace {

constexpr std::string_view pattern = "MMM d, yyyy h:mm a";

TEST(PatternDate, TheWholeTextMustMatchThePattern) {
    const TimeZone utc{"UTC"};
    const Date expected = Date::fromUnixSeconds(1757084640); // 2025-09-05T15:04:00Z
    EXPECT_EQ(parsePatternDate("Sep 5, 2025 3:04 PM", pattern, "en_US_POSIX", utc), expected);
    // Berlin is two hours ahead of UTC in September, so 3:04 PM on its clocks falls 7200 s
    // earlier.
    EXPECT_EQ(parsePatternDate("Sep 5, 2025 3:04 PM", pattern, "en_US_POSIX", TimeZone{"Europe/Berlin"}),
              expected.advanced(-2 * 3600));
    // Parsing is not lenient: a trailing full stop, a missing AM or PM, and a different field
    // order all fail. September 31 does not roll over to October 1, and hour 13 is refused on a
    // 12-hour clock.
    for (const char* text : {"Sep 5, 2025 3:04 PM.", "Sep 5, 2025 3:04", "Sep 31, 2025 3:04 PM",
                             "Sep 5, 2025 13:04 PM", "5 Sep 2025 3:04 PM", ""}) {
        EXPECT_EQ(parsePatternDate(text, pattern, "en_US_POSIX", utc), std::nullopt) << text;
    }
}

TEST(PatternDate, ATimeOfDayIsItsNextOccurrenceInTheZone) {
    constexpr std::string_view clock = "h:mm a";
    struct Case {
        const char* name;
        const char* text;
        const char* zone;
        double after;                   // seconds since 1970
        std::optional<double> expected; // seconds since 1970
    };
    const Case cases[] = {
        {"later the same day", "3:36 PM", "UTC", 1757084640 /* 15:04Z */, 1757086560 /* 15:36Z */},
        {"passed today: tomorrow", "3:04 PM", "UTC", 1757085000 /* 15:10Z */, 1757171040 /* +1 day 15:04Z */},
        {"exactly now: tomorrow", "3:04 PM", "UTC", 1757084640, 1757171040},
        {"just before", "3:04 PM", "UTC", 1757084639.5, 1757084640},
        {"the zone's clock", "5:36 PM", "Europe/Berlin", 1757084640 /* 17:04 CEST */, 1757086560},
        {"the zone's next day", "12:30 AM", "Europe/Berlin", 1757084640, 1757111400 /* 00:30 CEST */},
        {"across a clock change", "3:30 AM", "America/New_York", 1741492800 /* Mar 8 23:00 EST */,
         1741505400 /* Mar 9 03:30 EDT */},
        {"a 24-hour time", "15:04", "UTC", 1757084000, std::nullopt},
        {"with a date", "Sep 5, 2025 3:04 PM", "UTC", 1757084000, std::nullopt},
        {"with a full stop", "3:04 PM.", "UTC", 1757084000, std::nullopt},
        {"no such hour", "13:04 PM", "UTC", 1757084000, std::nullopt},
        {"empty", "", "UTC", 1757084000, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto next = parseNextTimeOfDay(c.text, clock, "en_US_POSIX", TimeZone{c.zone},
                                             Date::fromUnixSeconds(c.after));
        const std::optional<Date> expected =
            c.expected ? std::optional<Date>(Date::fromUnixSeconds(*c.expected)) : std::nullopt;
        EXPECT_EQ(next, expected) << c.name;
    }
}

TEST(TimeOfDay, FollowsTheLocalesMediumTimeStyleInTheZone) {
    const Date date = Date::fromUnixSeconds(1757084645); // 2025-09-05T15:04:05Z
    // U+202F, a narrow no-break space, separates the time from PM. An ordinary space in the
    // expected text would make the comparison fail.
    EXPECT_EQ(timeOfDay(date, "en_US", TimeZone{"UTC"}), "3:04:05\u202FPM");
    EXPECT_EQ(timeOfDay(date, "de_DE", TimeZone{"Europe/Berlin"}), "17:04:05");
}

// The formats are built once and kept; each call still formats in its own zone and locale,
// whatever the calls before it asked for.
TEST(DateText, EachCallFormatsInItsOwnZoneAndLocale) {
    const Date date = Date::fromUnixSeconds(1757084645); // 2025-09-05T15:04:05Z
    struct Case {
        std::string_view locale;
        std::string_view zone;
        std::string_view time;     // short time style
        std::string_view day;      // medium date style
        std::string_view skeleton; // "Hm"
    };
    // The first row comes back at the end, after other zones and a second locale have been used,
    // so a kept format that was altered on the way would be noticed. Tokyo is nine hours ahead,
    // which moves 15:04 UTC to 00:04 on the next day and so changes the date column too.
    const Case cases[] = {
        {"de_DE", "UTC", "15:04", "05.09.2025", "15:04"},
        {"de_DE", "Europe/Berlin", "17:04", "05.09.2025", "17:04"},
        {"de_DE", "Asia/Tokyo", "00:04", "06.09.2025", "00:04"},
        {"en_US", "Asia/Tokyo", "12:04\u202FAM", "Sep 6, 2025", "00:04"},
        {"de_DE", "UTC", "15:04", "05.09.2025", "15:04"},
    };
    for (const Case& example : cases) {
        const TimeZone zone{std::string(example.zone)};
        SCOPED_TRACE(std::string(example.locale) + " " + zone.identifier);
        EXPECT_EQ(styledDate(date, DateStyle::none, DateStyle::shortStyle, example.locale, zone),
                  example.time);
        EXPECT_EQ(styledDate(date, DateStyle::medium, DateStyle::none, example.locale, zone), example.day);
        EXPECT_EQ(skeletonDate(date, "Hm", example.locale, zone), example.skeleton);
    }
}

TEST(RegularExpression, ReplacesEveryMatchWithItsGroups) {
    // Group 1 holds a single digit, which is enough: in "24th" the match starts at the 4 and the 2
    // is copied as unmatched text. The closing word boundary keeps "5thly" whole, and "5 th" fails
    // because the suffix must directly follow the digit.
    const std::string ordinals = R"((\d)(st|nd|rd|th)\b)";
    EXPECT_EQ(replacingMatches("Sep 1st, 2nd, 3rd and 24th", ordinals, "$1"), "Sep 1, 2, 3 and 24");
    EXPECT_EQ(replacingMatches("the 5thly 5 th", ordinals, "$1"), "the 5thly 5 th");
    // The "ü" takes two bytes in UTF-8 but one UTF-16 unit, so match positions counted in the
    // wrong unit would cut this text at the wrong place.
    EXPECT_EQ(replacingMatches("fünf 5th", ordinals, "$1"), "fünf 5");
}

} // namespace
} // namespace corvane::text::formatsTests
