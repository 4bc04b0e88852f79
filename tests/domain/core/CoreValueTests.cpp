/*
 * Checks the text forms, equality and limits of the basic values for ids, shared text and dates,
 * and the arithmetic of the clock that tests set by hand. Each test builds its own values and
 * shares nothing with the others. The parsing tests set accepted texts beside near misses, which
 * must give an empty result.
 */
#include "domain/core/Date.hpp"
#include "domain/core/SharedText.hpp"
#include "domain/core/Uuid.hpp"
#include "tests/support/ManualClock.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::coreValueTests {
namespace {

TEST(Uuid, ParsesTheStrictFormInEitherCase) {
    const auto upper = Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    const auto lower = Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->text(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(upper->lowercaseText(), "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    // The last text has a leading space and lacks its final digit, so its length is right and only
    // its characters can give it away.
    for (const char* bad : {"", "1B4E28BA2FA111D2883F0016D3CCA427", "1B4E28BA-2FA1-11D2-883F-0016D3CCA42",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA4277", "1B4E28BA-2FA1-11D2-883F_0016D3CCA427",
                            "1B4E28BA-2FA1-11D2-883F-0016D3CCA42G", " 1B4E28BA-2FA1-11D2-883F-0016D3CCA42"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(SharedText, CopiesShareOneTextAndAChangeOfOneLeavesTheOthers) {
    const std::string whole(100 * 1024, 'm');
    SharedText original = whole;
    SharedText copy = original;
    EXPECT_EQ(&copy.str(), &original.str()); // the characters are held once
    EXPECT_EQ(copy, whole);

    // Assigning gives this copy a text of its own; the one it shared with the original must not be
    // written to.
    copy = "Changed.";
    EXPECT_EQ(original, whole);
    EXPECT_EQ(copy, "Changed.");

    SharedText moved = std::move(original);
    EXPECT_EQ(moved, whole);
    EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move): a moved-from text reads empty
    EXPECT_EQ(SharedText(), "");
}

TEST(SharedText, ComparesByContent) {
    const SharedText text = std::string("Continue.");
    EXPECT_EQ(text, SharedText("Continue.")); // two separate texts of the same characters
    EXPECT_EQ(text, std::string("Continue."));
    EXPECT_EQ(text, std::string_view("Continue."));
    EXPECT_NE(text, SharedText("Continue"));
    EXPECT_NE(text, "continue.");
    EXPECT_EQ(std::string_view(text), "Continue.");
}

TEST(Date, Iso8601UsesWholeSecondsInUtc) {
    const Date date = Date::fromUnixSeconds(1738314902.75); // 2025-01-31T09:15:02.75Z
    EXPECT_EQ(date.iso8601(), "2025-01-31T09:15:02Z");
    EXPECT_EQ(Date::fromISO8601("2025-01-31T09:15:02Z"), Date::fromUnixSeconds(1738314902));
    EXPECT_EQ(Date::fromISO8601("2025-01-31T10:15:02+01:00"), Date::fromUnixSeconds(1738314902));
    // Dates count seconds from the start of 2001. The fraction is rounded down, not towards zero:
    // -1.5 becomes -2, which is 23:59:58 and not 23:59:59.
    EXPECT_EQ(Date{-1.5}.iso8601(), "2000-12-31T23:59:58Z");
    for (const char* bad : {"2025-01-31T09:15:02.5Z", "2025-01-31 09:15:02Z", "2025-02-30T09:15:02Z",
                            "2025-01-31T09:15:02", "2025-01-31T24:00:00Z", "x"}) {
        EXPECT_FALSE(Date::fromISO8601(bad)) << bad;
    }
}

TEST(Date, InternetDateTimesKeepAnyFractionOfASecond) {
    EXPECT_EQ(Date::fromInternetDateTime("2025-09-05T14:00:00Z"), Date::fromUnixSeconds(1757080800));
    // Halves and quarters are exact in binary floating point, so these dates can be compared for
    // equality.
    EXPECT_EQ(Date::fromInternetDateTime("2025-09-05T14:00:00.5Z"), Date::fromUnixSeconds(1757080800.5));
    EXPECT_EQ(Date::fromInternetDateTime("2025-09-05T16:00:00.250+02:00"),
              Date::fromUnixSeconds(1757080800.25));
    for (const char* bad : {"2025-09-05T14:00:00.Z", "2025-09-05T14:00:00.5", "2025-09-05T14:00:00,5Z",
                            "2025-09-05T14:00:00.5xZ"}) {
        EXPECT_FALSE(Date::fromInternetDateTime(bad)) << bad;
    }
}

// The three start values are wall time, uptime and continuous time. Advancing adds 1.5 to all of
// them, and sleeping adds 60 to the first and last: 161.5, 11.5 and 81.5.
TEST(ManualClock, SleepMovesWallAndContinuousTimeButNotUptime) {
    testing::ManualClock clock(Date{100}, 10, 20);
    clock.advance(1.5);
    clock.sleep(60);
    EXPECT_EQ(clock.now(), Date{161.5});
    EXPECT_EQ(clock.uptime(), 11.5);
    EXPECT_EQ(clock.continuous(), 81.5);
}

} // namespace
} // namespace corvane::coreValueTests
