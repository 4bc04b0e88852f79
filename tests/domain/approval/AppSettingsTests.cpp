/*
 * Checks how the application's settings are read, limited, written and handed to the scheduler.
 * Decoding starts from the defaults, replaces the fields that have a value and does not limit
 * them; clamped() returns a copy with the numbers brought into range. Encoding writes the current
 * key names, so older settings are converted by a read and a write. schedulerConfiguration() works
 * from the clamped values even if the caller has not called clamped() first.
 */
#include "domain/approval/AppSettings.hpp"
#include "domain/json/Codec.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace corvane::appSettingsTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Spelling out each default by position ties the empty object, the default constructor and these
// literal values together, so a changed default fails here.
TEST(AppSettings, AnEmptyObjectReadsAsTheDefaults) {
    const AppSettings defaults(5, 2.0, true, true, false, true, std::nullopt, "", false, 30, false, false);
    EXPECT_EQ(decodeText<AppSettings>("{}"), defaults);
    EXPECT_EQ(AppSettings{}, defaults);
}

// Hooks come before the pause in the constructor, while the written JSON has them the other way
// round. A bool converts silently to the optional pause, so swapped arguments would still compile;
// the opposite values here, false and true, would reveal the swap.
TEST(AppSettings, TheMemberwiseInitializerTakesHooksBeforeThePause) {
    const AppSettings settings(7, 3.5, false, false, true, false, true, "thread", true, 45, true, true);
    EXPECT_EQ(settings.countdownSeconds, 7);
    EXPECT_EQ(settings.pollSeconds, 3.5);
    EXPECT_FALSE(settings.showsCountdownPanel);
    EXPECT_FALSE(settings.iTermScreensEnabled);
    EXPECT_TRUE(settings.iTermObserveOnly);
    EXPECT_FALSE(settings.hooksEnabled);
    EXPECT_EQ(settings.automationPaused, true);
    EXPECT_EQ(settings.codexContinuationThread, "thread");
    EXPECT_TRUE(settings.codexContinuationEnabled);
    EXPECT_EQ(settings.codexContinuationRetryMinutes, 45);
    EXPECT_TRUE(settings.cursorRecoveryEnabled);
    EXPECT_TRUE(settings.cursorApprovalsEnabled);
}

// Null counts as missing, unknown keys are ignored, and a whole number is accepted for the
// fractional pollSeconds.
TEST(AppSettings, MissingAndNullKeysKeepTheirDefaults) {
    const AppSettings read = decodeText<AppSettings>(
        R"({"countdownSeconds":null,"pollSeconds":3,"hooksEnabled":false,"automationPaused":null,"unknown":[1]})");
    AppSettings expected;
    expected.pollSeconds = 3.0;
    expected.hooksEnabled = false;
    EXPECT_EQ(read, expected);

    // The pause has three states: a stored false is an explicit choice and is not equal to the
    // unset default.
    const AppSettings paused = decodeText<AppSettings>(R"({"automationPaused":false})");
    EXPECT_EQ(paused.automationPaused, false);
    EXPECT_NE(paused, AppSettings{});
}

// The current key wins whenever it has a value, including false. Missing or null, it gives way to
// the older key, and if that is null too the default false remains.
TEST(AppSettings, TheOlderContinuationKeyStandsInForTheCurrentOne) {
    struct Case {
        const char* json;
        bool enabled;
    };
    const Case cases[] = {
        {R"({"codexAccessibilityEnabled":true})", true},
        {R"({"codexContinuationEnabled":false,"codexAccessibilityEnabled":true})", false},
        {R"({"codexContinuationEnabled":null,"codexAccessibilityEnabled":true})", true},
        {R"({"codexContinuationEnabled":true,"codexAccessibilityEnabled":null})", true},
        {R"({"codexAccessibilityEnabled":null})", false},
        // The older key is not read at all while the current one has a value.
        {R"({"codexContinuationEnabled":true,"codexAccessibilityEnabled":"yes"})", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeText<AppSettings>(c.json).codexContinuationEnabled, c.enabled) << c.json;
    }
}

// Decoding keeps the out-of-range 1 and 0.5, and clamped() then raises them to 2 and 1.0.
TEST(AppSettings, OlderSettingsLoadClampedAndAreWrittenWithTheCurrentKey) {
    const AppSettings loaded =
        decodeText<AppSettings>(
            R"({"countdownSeconds":1,"pollSeconds":0.5,"codexAccessibilityEnabled":true})")
            .clamped();
    EXPECT_EQ(loaded.countdownSeconds, 2);
    EXPECT_EQ(loaded.pollSeconds, 1.0);
    EXPECT_TRUE(loaded.codexContinuationEnabled);

    const std::string written = encodeText(loaded);
    // The whole text is compared, which fixes the key order and the number format: 1.0 is written
    // as 1. An unset pause is left out instead of being written as null.
    EXPECT_EQ(written, R"({"countdownSeconds":2,"pollSeconds":1,"showsCountdownPanel":true,)"
                       R"("iTermScreensEnabled":true,"iTermObserveOnly":false,"hooksEnabled":true,)"
                       R"("codexContinuationThread":"","codexContinuationEnabled":true,)"
                       R"("codexContinuationRetryMinutes":30,"cursorRecoveryEnabled":false,)"
                       R"("cursorApprovalsEnabled":false})");
    EXPECT_EQ(written.find("codexAccessibilityEnabled"), std::string::npos);
    EXPECT_EQ(decodeText<AppSettings>(written), loaded);

    // Once set, the pause appears between the observe-only and hooks keys.
    AppSettings paused = loaded;
    paused.automationPaused = true;
    EXPECT_NE(encodeText(paused).find(R"("iTermObserveOnly":false,"automationPaused":true,"hooksEnabled")"),
              std::string::npos);
}

// A wrong type is not treated like a missing key: the read throws and no field falls back to its
// default. Numbers are not taken for booleans, nor numeric strings for numbers, and 2.5 is refused
// for the whole-number countdown.
TEST(AppSettings, AValueOfTheWrongTypeFailsTheWholeRead) {
    for (const char* json : {
             R"({"pollSeconds":"2"})",
             R"({"countdownSeconds":2.5})",
             R"({"countdownSeconds":"5"})",
             R"({"hooksEnabled":1})",
             R"({"automationPaused":"no"})",
             R"({"codexContinuationThread":7})",
             R"({"codexAccessibilityEnabled":"on"})",
             R"([])",
         }) {
        EXPECT_THROW(decodeText<AppSettings>(json), DecodingError) << json;
    }
}

// The ranges are 2 to 60 for the countdown, 1 to 10 for the poll interval and 1 to 1440 for the
// retry minutes, with both ends allowed. So 61 becomes 60, 12.5 becomes 10 and -5 becomes 1.
TEST(AppSettings, ClampedBringsTheBoundedFieldsIntoTheirRanges) {
    struct Case {
        std::int64_t countdown;
        double poll;
        std::int64_t retry;
        std::int64_t countdownAfter;
        double pollAfter;
        std::int64_t retryAfter;
    };
    // Values that are not finite go to the default 2.0 and not to the nearest bound, so infinity
    // does not become 10. NaN needs its own handling because comparisons with it are false and a
    // plain range check would let it through.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, 0.5, 0, 2, 1.0, 1},       {1, 12.5, -5, 2, 10.0, 1},           {61, nan, 100000, 60, 2.0, 1440},
        {2, -infinity, 1, 2, 2.0, 1}, {60, infinity, 1440, 60, 2.0, 1440}, {5, 2.5, 30, 5, 2.5, 30},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.countdownSeconds = c.countdown;
        settings.pollSeconds = c.poll;
        settings.codexContinuationRetryMinutes = c.retry;
        // Set away from its default, so the check below would notice if clamping rebuilt the
        // settings and lost the other fields.
        settings.hooksEnabled = false;
        const AppSettings clamped = settings.clamped();
        EXPECT_EQ(clamped.countdownSeconds, c.countdownAfter) << c.countdown;
        EXPECT_EQ(clamped.pollSeconds, c.pollAfter) << c.poll;
        EXPECT_EQ(clamped.codexContinuationRetryMinutes, c.retryAfter) << c.retry;
        EXPECT_FALSE(clamped.hooksEnabled);
    }
}

// The expected confirm windows fit twice the poll interval plus one, but at least 6: a poll of 4
// gives 9, while 2.5 also gives 6. Limits apply first, so a countdown of 90 with a poll of 50
// counts as 60 and 10 and gives a window of 21, and a NaN poll counts as 2. The attempts and the
// lease grace stay the same in each case.
TEST(AppSettings, SchedulerConfigurationComesFromTheClampedSettings) {
    struct Case {
        std::int64_t countdown;
        double poll;
        double countdownSeconds;
        double confirmWindow;
    };
    const Case cases[] = {
        {5, 2.0, 5.0, 6.0},   {5, 2.5, 5.0, 6.0},     {5, 4.0, 5.0, 9.0},
        {5, 10.0, 5.0, 21.0}, {90, 50.0, 60.0, 21.0}, {1, std::nan(""), 2.0, 6.0},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.countdownSeconds = c.countdown;
        settings.pollSeconds = c.poll;
        EXPECT_EQ(settings.schedulerConfiguration(), (SchedulerConfiguration{.countdown = c.countdownSeconds,
                                                                             .confirmWindow = c.confirmWindow,
                                                                             .maxAttempts = 3,
                                                                             .leaseGrace = 3.0}))
            << c.countdown << " " << c.poll;
    }
}

} // namespace
} // namespace corvane::appSettingsTests
