/*
 * Decides whether the last turn of a desktop session was stopped by the usage limit, and when that
 * limit resets. Most tests edit the text of a fixture whose last turn failed this way, write it
 * into a home and pass the path to usageLimitHit. The reset comes from a quota snapshot logged
 * within the failed turn when one of its windows fits, otherwise from the time in the error
 * message plus a minute. That time names no zone, so the caller supplies one. The last tests call
 * retryTime directly to pin down how the message is read.
 */
#include "domain/codex/UsageLimitWalk.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>

namespace corvane::codexUsageLimitHitTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::event;
using testing::tokenCount;
using testing::window;

const text::TimeZone utc{"UTC"};
const std::string thread = testing::fixtureThread;
const Date failedAt = Date::fromUnixSeconds(testing::failureUnixSeconds);
// "… try again at Sep 5th, 2025 3:04 PM." read in UTC.
const Date messageTime = Date::fromUnixSeconds(1757084640);

// The fixture's failed turn with `lines` logged just before its failure.
std::string failedTurnWith(std::string_view lines) {
    std::string content = testing::fixture("desktop-usage-limit.jsonl");
    // Searching from size() - 2 steps over the file's final line feed and finds the one that ends
    // the line before the last. For "A\nB\n" it finds index 1, so the insertion goes to 2, in
    // front of B. The inserted lines must end in a line feed themselves, or they would run into
    // the failure record.
    const std::size_t last = content.rfind('\n', content.size() - 2) + 1;
    return content.insert(last, lines);
}

// Null windows are left out, while other values are kept even when they are not objects, which
// lets a case log a snapshot without usable windows.
Json codexLimits(Json primary, Json secondary = nullptr) {
    Json limits = {{"limit_id", "codex"}, {"plan_type", "plus"}};
    if (!primary.is_null())
        limits["primary"] = std::move(primary);
    if (!secondary.is_null())
        limits["secondary"] = std::move(secondary);
    return limits;
}

TEST(CodexUsageLimitHit, AUsageLimitStopOfTheDesktopAppResetsAMinuteAfterItsMessage) {
    const CodexHome home;
    const fs::path rollout = home.install("desktop-usage-limit.jsonl");
    const auto hit = CodexSessionLogs::usageLimitHit(rollout, utc);
    ASSERT_TRUE(hit);
    // The message names a minute, not a second, so the reset is put at that minute's end: 15:04
    // becomes 15:05:00.
    EXPECT_EQ(*hit, (CodexUsageLimitHit{
                        .thread = thread, .failedAt = failedAt, .resetsAt = messageTime.advanced(60)}));
    EXPECT_EQ(hit->failedAt.unixSeconds(), 1757080800);
    // Looking the hit up by thread must give the same result as reading the rollout by its path.
    EXPECT_EQ(home.logs().threadUsageLimitHit(CodexConversationReference{thread}, utc), hit);
}

TEST(CodexUsageLimitHit, TheTurnsQuotaSnapshotGivesTheResetTime) {
    const double later = 1757098800;   // 19:00
    const double earlier = 1757091600; // 17:00
    // This is 15:04:30, inside the minute that the message names.
    const double inTheMinute = messageTime.unixSeconds() + 30;
    struct Case {
        const char* name;
        std::string lines;
        double expectedReset;
    };
    // An exhausted window wins over the message, and of two exhausted ones the later reset counts,
    // with 100.5 percent exhausted as well. A window at 50 percent is used when it resets within
    // the message's minute, which gives 15:04:30 instead of the rounded 15:05:00. At 99.9 percent
    // with a reset at 17:00 neither applies, so the message decides. A snapshot with a missing or
    // foreign limit id does not hide an older one that fits.
    const Case cases[] = {
        {"primary exhausted",
         tokenCount("2025-09-05T13:59:30Z", codexLimits(window(100, earlier), window(40, later))), earlier},
        {"both exhausted",
         tokenCount("2025-09-05T13:59:30Z", codexLimits(window(100, later), window(100.5, earlier))), later},
        {"99.9 is not exhausted", tokenCount("2025-09-05T13:59:30Z", codexLimits(window(99.9, earlier))),
         messageTime.unixSeconds() + 60},
        {"a window resetting within the message's minute",
         tokenCount("2025-09-05T13:59:30Z", codexLimits(window(50, inTheMinute), window(20, later))),
         inTheMinute},
        {"a window resetting a minute after the message's",
         tokenCount("2025-09-05T13:59:30Z", codexLimits(window(50, messageTime.unixSeconds() + 60))),
         messageTime.unixSeconds() + 60},
        {"missing and foreign limit ids are passed over",
         tokenCount("2025-09-05T13:59:00Z", codexLimits(window(100, earlier))) +
             tokenCount("2025-09-05T13:59:10Z", {{"primary", window(100, later)}}) +
             tokenCount("2025-09-05T13:59:20Z",
                        {{"limit_id", "codex_other"}, {"primary", window(100, later)}}),
         earlier},
        {"a snapshot without window objects is passed over",
         tokenCount("2025-09-05T13:59:00Z", codexLimits(window(100, earlier))) +
             tokenCount("2025-09-05T13:59:20Z", codexLimits(Json(100), Json("x"))),
         earlier},
    };
    for (const Case& c : cases) {
        const CodexHome home;
        const auto hit = CodexSessionLogs::usageLimitHit(home.write(thread, failedTurnWith(c.lines)), utc);
        // The lines below dereference the hit, so the first case without one ends the test.
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->resetsAt, Date::fromUnixSeconds(c.expectedReset)) << c.name;
        EXPECT_EQ(hit->failedAt, failedAt) << c.name;
    }
}

TEST(CodexUsageLimitHit, ASnapshotBeforeTheFailedTurnStartedIsNotUsed) {
    // The snapshot belongs to the earlier, successful turn.
    std::string content = testing::fixture("desktop-usage-limit.jsonl");
    // Inserting in front of this record puts the snapshot before the second turn begins. If the
    // fixture no longer held this exact text, find would return npos and insert would throw, so
    // the test could not pass unnoticed.
    const std::string secondStart = "{\"timestamp\":\"2025-09-05T13:55:00.000Z\"";
    content.insert(content.find(secondStart),
                   tokenCount("2025-09-05T13:30:00Z", codexLimits(window(100, 1757091600))));
    const CodexHome home;
    const auto hit = CodexSessionLogs::usageLimitHit(home.write(thread, content), utc);
    ASSERT_TRUE(hit);
    // Had the exhausted window been used, the reset would be 17:00; 15:05:00 shows that the
    // message decided.
    EXPECT_EQ(hit->resetsAt, messageTime.advanced(60));
}

TEST(CodexUsageLimitHit, OnlyAStopOfTheLastDesktopTurnIsAHit) {
    const std::string stopped = testing::fixture("desktop-usage-limit.jsonl");
    struct Case {
        const char* name;
        std::string content;
    };
    // Each case spoils one condition of a hit and leaves the rest of the fixture as it is. A new
    // turn rules out the old stop whether or not it has completed. In the last case the session
    // record moves to the second line, where it no longer counts.
    const Case cases[] = {
        {"an exec session", testing::replacing(stopped, "\"Codex Desktop\"", "\"codex_exec\"")},
        {"no originator", testing::replacing(stopped, "\"originator\":\"Codex Desktop\",", "")},
        {"a later turn started",
         stopped + event("2025-09-05T15:10:00Z",
                         {{"type", "task_started"}, {"turn_id", "t3"}, {"started_at", 1757085000}})},
        {"the last turn completed",
         stopped + event("2025-09-05T15:10:00Z", {{"type", "task_started"}, {"turn_id", "t3"}}) +
             event("2025-09-05T15:20:00Z", {{"type", "task_complete"}, {"turn_id", "t3"}})},
        {"another error", testing::replacing(stopped, "usage_limit_exceeded", "server_overloaded")},
        {"an unreadable failure time", testing::replacing(stopped, "\"2025-09-05T14:00:00Z\"", "\"Sep 5\"")},
        {"a first line that is not a session record",
         testing::replacing(stopped, "\"session_meta\"", "\"turn_context\"")},
        {"a first line that is not JSON", "{\n" + stopped},
    };
    for (const Case& c : cases) {
        const CodexHome home;
        // A rollout that can be read but does not qualify gives no value rather than an exception.
        EXPECT_EQ(CodexSessionLogs::usageLimitHit(home.write(thread, c.content), utc), std::nullopt)
            << c.name;
    }
}

TEST(CodexUsageLimitHit, FileProblemsAreThrownNotTakenForNoHit) {
    const CodexHome home;
    // The fixture alone would be a hit, but the unfinished record after it makes the whole read
    // fail, since that record could change the answer.
    const fs::path rollout =
        home.write(thread, testing::fixture("desktop-usage-limit.jsonl") + "{\"timestamp\":");
    EXPECT_EQ(testing::sentenceOf([&] { CodexSessionLogs::usageLimitHit(rollout, utc); }),
              "Couldn't read " + rollout.string() + ".");
    EXPECT_EQ(testing::sentenceOf(
                  [&] { home.logs().threadUsageLimitHit(CodexConversationReference{"other"}, utc); }),
              "Codex has no session log for other.");
}

TEST(CodexUsageLimitHit, TheRetryTimeIsReadInTheGivenZone) {
    const std::string message =
        "You've hit your usage limit. Try later, or try again at Sep 5th, 2025 3:04 PM.";
    const auto inUtc = rollout::retryTime(message, utc, failedAt);
    // 3:04 PM in New York is 19:04 UTC on this date, against 15:04 UTC when the same words are
    // read in UTC.
    const auto inNewYork = rollout::retryTime(message, text::TimeZone{"America/New_York"}, failedAt);
    EXPECT_EQ(inUtc, messageTime);
    ASSERT_TRUE(inNewYork);
    EXPECT_EQ(inNewYork->secondsSince(*inUtc), 4 * 3600) << "EDT is four hours behind UTC";

    struct Case {
        std::optional<std::string_view> message;
        std::optional<Date> expected;
    };
    // The ordinal ending is optional, white space may surround the date, and closing full stops
    // are ignored, but further words are not. The phrase is matched with regard to case and needs
    // white space after "at". 12:00 PM is noon.
    const Case cases[] = {
        {"try again at Sep 1st, 2025 3:04 AM", Date::fromUnixSeconds(1756695840)},
        {"try again at Sep 22nd, 2025 12:00 PM...", Date::fromUnixSeconds(1758542400)},
        {"try again at \n Sep 5, 2025 3:04 PM \n", messageTime},
        {"Try again at Sep 5th, 2025 3:04 PM.", std::nullopt},
        {"try again at 3:04 PM.", std::nullopt}, // a time alone needs the time of writing
        {"try again at Sep 5th, 2025 3:04 PM. Thanks", std::nullopt},
        {"try again atSep 5th, 2025 3:04 PM.", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // No time of writing is passed, which shows that a full date does not need one.
    for (const Case& c : cases)
        EXPECT_EQ(rollout::retryTime(c.message, utc, std::nullopt), c.expected)
            << c.message.value_or("(none)");
}

TEST(CodexUsageLimitHit, ASameDayRetryTimeIsTheNextSuchMinuteThatHadNotEndedWhenWritten) {
    const std::string message =
        "You’ve hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), "
        "visit https://chatgpt.com/settings/usage to purchase more credits or try again "
        "at 2:36 PM.";
    const double today = 1757082960; // 2025-09-05T14:36:00Z
    struct Case {
        const char* name;
        const char* zone;
        double written;
        double expected;
    };
    // A minute counts until it is over: written at 14:36:30, the message still means 14:36:00,
    // slightly in the past, while at 14:37:00 it means the next day. In New York, 2:36 PM is 18:36
    // UTC, four hours after the UTC reading.
    const Case cases[] = {
        {"a minute ahead", "UTC", today - 20, today},
        {"hours ahead", "UTC", today - 5 * 3600, today},
        {"within the minute named", "UTC", today + 30, today},
        {"the minute named has ended", "UTC", today + 60, today + 86400},
        {"in the user's zone", "America/New_York", today - 3600, today + 4 * 3600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rollout::retryTime(message, text::TimeZone{c.zone}, Date::fromUnixSeconds(c.written)),
                  Date::fromUnixSeconds(c.expected))
            << c.name;
    }

    // A rollout's stop reads the time alone against the failure's own time, a minute of margin.
    const CodexHome home;
    std::string content = testing::fixture("desktop-usage-limit.jsonl");
    const std::size_t found = content.find("try again at Sep 5th, 2025 3:04 PM.");
    // Without this check a changed fixture would hand npos to replace, which throws an exception
    // that says nothing about the missing phrase.
    ASSERT_NE(found, std::string::npos);
    content.replace(found, std::string_view("try again at Sep 5th, 2025 3:04 PM.").size(),
                    "try again at 2:36 PM.");
    const auto hit = CodexSessionLogs::usageLimitHit(home.write(thread, content), utc);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->failedAt, failedAt);
    // The turn failed at 14:00, so 2:36 PM falls on the same day, and the added minute makes it
    // 14:37:00.
    EXPECT_EQ(hit->resetsAt, Date::fromUnixSeconds(today + 60));
}

} // namespace
} // namespace corvane::codexUsageLimitHitTests
