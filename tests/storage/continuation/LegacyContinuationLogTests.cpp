/*
 * Checks how the two older continuation logs are written and read, one JSON object to a line. The
 * schedule log is append-only in these tests: whether a conversation is armed, what is pending and
 * what was already handled are all worked out from its lines, and a schedule ends by appending a
 * closing event. The later tests compare the strict readers, which fail on a doubtful line, with
 * the lenient reader of attempts, which passes over it. Most inputs are built inline so that a
 * single detail differs from a good line.
 */
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationLog.hpp"
#include "storage/continuation/ScheduledContinuationLog.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::legacyContinuationLogTests {
namespace {

namespace fs = std::filesystem;
namespace kind = scheduledContinuationKind;
namespace phase = continuationAttemptPhase;
using platform::testing::contentOf;
using platform::testing::modeOf;
using platform::testing::writeFile;
using testing::outcomeOf;

const fs::path fixtures = corvane::testing::fixturesFolder() / "continuation";

// The text must be a valid date, since the parsed result is dereferenced without a check.
Date at(const char* iso) {
    return *Date::fromISO8601(iso);
}

// Leaves every optional time absent, so that a test sets only those that matter to it. An event
// without them is itself a case, because the log then falls back to other rules.
ScheduledContinuationEvent event(const char* id, const char* date, const char* thread,
                                 ScheduledContinuationKind eventKind) {
    return ScheduledContinuationEvent{.id = *Uuid::parse(id),
                                      .date = at(date),
                                      .thread = thread,
                                      .message = "Please continue.",
                                      .kind = eventKind,
                                      .chat = std::nullopt,
                                      .resetsAt = std::nullopt,
                                      .sendAt = std::nullopt,
                                      .failedAt = std::nullopt};
}

// Keeps the last two of the 36 characters of an id, so that an expected order reads as "03", "02",
// "01". Ids within one test must therefore differ in those two characters.
std::vector<std::string> idsOf(const std::vector<ScheduledContinuationEvent>& events) {
    std::vector<std::string> ids;
    for (const auto& each : events)
        ids.push_back(each.id.text().substr(34));
    return ids;
}

class ScheduledContinuationLogTest : public ::testing::Test {
protected:
    // Writes the events as the log's own writer does, oldest first.
    void write(const std::vector<ScheduledContinuationEvent>& events) const {
        for (const auto& each : events)
            log.append(each);
    }

    testing::TemporaryDirectory folder;
    // The support folder does not exist yet. Tests that write through append rely on the log to
    // create it, whereas a test that copies a fixture has to create it first.
    ScheduledContinuationLog log{folder / "support" / "continuation-scheduled.jsonl"};
};

TEST_F(ScheduledContinuationLogTest, AConversationsLastLineTellsWhetherItIsArmed) {
    fs::create_directories(log.path().parent_path());
    fs::copy_file(fixtures / "scheduled-armed-fired-armed.jsonl", log.path());
    const ConversationRef thread = ConversationRef::fromKey("019a6f00-0000-7000-8000-00000000c0de");

    // The fixture holds an arm, its firing and a second arm for one conversation. The last line
    // decides, so the arm with id 03 is the open one even though the conversation has fired
    // before.
    const auto armed = log.armed(thread);
    ASSERT_TRUE(armed);
    EXPECT_EQ(armed->id, *Uuid::parse("A1000000-0000-4000-8000-000000000003"));
    EXPECT_EQ(armed->failedAt, at("2025-03-01T12:00:00Z"));
    EXPECT_EQ(idsOf(log.pending()), std::vector<std::string>{"03"});
    // The order is newest first, the reverse of the order in the file.
    EXPECT_EQ(idsOf(log.all()), (std::vector<std::string>{"03", "02", "01"}));
    EXPECT_FALSE(log.armed(ConversationRef::fromKey("another")));

    // Closing does not alter the armed line. It makes a new event with an id of its own, and once
    // appended that event is the conversation's last line, so the schedule is neither armed nor
    // pending any more.
    log.append(armed->closed(kind::Disarmed{}, at("2025-03-01T12:30:00Z")));
    EXPECT_FALSE(log.armed(thread));
    EXPECT_TRUE(log.pending().empty());
    EXPECT_TRUE(std::holds_alternative<kind::Disarmed>(log.all().front().kind));
    EXPECT_NE(log.all().front().id, armed->id);
}

TEST_F(ScheduledContinuationLogTest, PendingSchedulesComeEarliestDueFirst) {
    auto chosen =
        event("00000000-0000-4000-8000-000000000001", "2025-03-01T08:00:00Z", "chosen", kind::Armed{});
    chosen.sendAt = at("2025-03-01T10:00:00Z");
    auto reset =
        event("00000000-0000-4000-8000-000000000002", "2025-03-01T08:00:00Z", "reset", kind::Armed{});
    reset.resetsAt = at("2025-03-01T09:59:45Z"); // due 10:00:15
    // It has neither a send time nor a reset time, and so no due time. It sorts last although its
    // date is the earliest and it is written first.
    const auto undated =
        event("00000000-0000-4000-8000-000000000003", "2025-03-01T07:00:00Z", "undated", kind::Armed{});
    auto earliest =
        event("00000000-0000-4000-8000-000000000004", "2025-03-01T08:00:00Z", "fired", kind::Armed{});
    earliest.sendAt = at("2025-03-01T09:00:00Z");
    // Written in an order other than the expected one, so the result can only come from sorting.
    // The due times are 10:00:00 for 01 and 10:00:15 for 02, which is its reset plus 30 seconds.
    // The fourth would be earliest, but its closing event takes it out of the list.
    write({undated, reset, chosen, earliest, earliest.closed(kind::Fired{}, at("2025-03-01T09:00:01Z"))});

    EXPECT_EQ(idsOf(log.pending()), (std::vector<std::string>{"01", "02", "03"}));
}

TEST_F(ScheduledContinuationLogTest, HandledResetsAndFailuresAreFoundInAnyLineOfTheConversation) {
    // The only line with a reset time and a failedAt, and the oldest of the four. Finding it shows
    // that the search covers the whole conversation and not just its last line.
    auto disarmed =
        event("00000000-0000-4000-8000-000000000001", "2025-03-01T08:00:00Z", "t", kind::Disarmed{});
    disarmed.failedAt = at("2025-03-01T07:00:00Z");
    disarmed.resetsAt = at("2025-03-01T09:00:00Z");
    auto timer = event("00000000-0000-4000-8000-000000000002", "2025-03-01T08:10:00Z", "t", kind::Armed{});
    timer.sendAt = at("2025-03-01T11:00:00Z");
    const auto armed =
        event("00000000-0000-4000-8000-000000000003", "2025-03-01T08:20:00Z", "t", kind::Armed{});
    const auto fired = event("00000000-0000-4000-8000-000000000004", "2025-03-01T08:30:00Z", "t",
                             kind::Fired{platform::randomUuid()});
    write({disarmed, timer, armed, fired});

    // The reset time has to match exactly, as one second later is already a different reset, and
    // it counts only within the same conversation.
    EXPECT_TRUE(log.hasHandled(ConversationRef::fromKey("t"), at("2025-03-01T09:00:00Z")));
    EXPECT_FALSE(log.hasHandled(ConversationRef::fromKey("t"), at("2025-03-01T09:00:01Z")));
    EXPECT_FALSE(log.hasHandled(ConversationRef::fromKey("other"), at("2025-03-01T09:00:00Z")));

    // A failure matches when it lies less than one second from a known one: 0.5 and 0.9 seconds
    // match, exactly 1 does not. The known time is failedAt or, for an armed event without it, the
    // event's date. A line with a chosen send time or a fired one without failedAt offers no such
    // time.
    const struct {
        const char* name;
        Date failedAt;
        bool handled;
    } cases[] = {
        {"half a second after a disarmed stop", at("2025-03-01T07:00:00Z").advanced(0.5), true},
        {"exactly one second from it", at("2025-03-01T07:00:01Z"), false},
        {"a manual timer's date", at("2025-03-01T08:10:00Z"), false},
        {"the date of an armed event without failedAt", at("2025-03-01T08:20:00Z").advanced(-0.9), true},
        {"the date of a fired event without failedAt", at("2025-03-01T08:30:00Z"), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(log.hasHandledFailure(ConversationRef::fromKey("t"), testCase.failedAt), testCase.handled);
    }
}

TEST_F(ScheduledContinuationLogTest, WritesISODatesWithoutAbsentKeysAndAppendsAfterATornLine) {
    auto armed = event("00000000-0000-4000-8000-0000000000AB", "2025-03-01T08:00:00Z", "t", kind::Armed{});
    armed.failedAt = at("2025-03-01T07:59:59Z");
    log.append(armed);

    // Fixes the exact bytes, since existing files depend on them: key order, dates in whole
    // seconds, an empty object as the payload of the kind, and no key at all for the absent chat,
    // reset and send times.
    EXPECT_EQ(contentOf(log.path()),
              R"({"id":"00000000-0000-4000-8000-0000000000AB","date":"2025-03-01T08:00:00Z","thread":"t",)"
              R"("message":"Please continue.","kind":{"armed":{}},"failedAt":"2025-03-01T07:59:59Z"})"
              "\n");
    // The folder and the file are open to their owner only, because the log contains message text.
    EXPECT_EQ(modeOf(log.path().parent_path()), 0700u);
    EXPECT_EQ(modeOf(log.path()), 0600u);
    EXPECT_EQ(log.all(), std::vector{armed});

    // Adds a fragment without a newline to the good line. The next append must still succeed, but
    // the fragment is then no longer at the end of the file, so reading reports a decoding error
    // and not the file error that a torn last line gives.
    writeFile(log.path(), contentOf(log.path()) + R"({"id":"00000000)");
    log.append(armed);
    EXPECT_EQ(outcomeOf([&] { (void)log.all(); }), "decoding error");
}

// The strict readers (the schedule log and legacyAttempts) fail on any doubtful line; the lenient
// reader of the attempt log skips it.
TEST(LegacyContinuationLogReading, StrictReadersFailWhereTheLenientOneSkips) {
    const std::string queued =
        R"({"id":"B2000000-0000-4000-8000-000000000001","date":"2025-03-01T11:00:30Z",)"
        R"("provider":"codex","target":"t","message":"m","phase":{"queued":{}}})";
    const std::string armed = R"({"id":"A1000000-0000-4000-8000-000000000001","date":"2025-03-01T10:00:05Z",)"
                              R"("thread":"t","message":"m","kind":{"armed":{}}})";
    // Each case puts the same kind of damage into both logs, so one strict outcome serves for
    // both. A torn end is told apart from a line that is complete but wrong: the first gives file
    // error 259, the others a decoding error. The lenient count shows that good lines before or
    // after the bad one survive, and that two lines with the same id are not merged.
    const struct {
        const char* name;
        std::string attempts; // continuation.jsonl
        std::string events;   // continuation-scheduled.jsonl
        std::string strict;
        std::size_t leniently; // attempts the lenient reader returns
    } cases[] = {
        {"good lines and blank ones", "\n" + queued + "\n\n" + queued + "\n", "\n" + armed + "\n\n", "done",
         2},
        {"a torn last line", queued + "\n" + queued.substr(0, 40), armed + "\n" + armed.substr(0, 40),
         "file error 259", 1},
        {"a date with fractional seconds",
         queued + "\n" +
             R"({"id":"B2000000-0000-4000-8000-000000000002",)"
             R"("date":"2025-03-01T11:00:30.5Z","provider":"codex",)"
             R"("target":"t","message":"m","phase":{"sent":{}}})"
             "\n",
         R"({"id":"A1000000-0000-4000-8000-000000000001","date":"2025-03-01T10:00:05.250Z",)"
         R"("thread":"t","message":"m","kind":{"armed":{}}})"
         "\n",
         "decoding error", 1},
        {"an attempt without provider",
         R"({"id":"B2000000-0000-4000-8000-000000000002","date":"2025-03-01T11:00:30Z","target":"t",)"
         R"("message":"m","phase":{"sent":{}}})"
         "\n" +
             queued + "\n",
         R"({"id":"A1000000-0000-4000-8000-000000000001","date":"2025-03-01T10:00:05Z","thread":"t",)"
         R"("kind":{"armed":{}}})"
         "\n",
         "decoding error", 1},
        {"two case keys",
         R"({"id":"B2000000-0000-4000-8000-000000000002","date":"2025-03-01T11:00:30Z","provider":"codex",)"
         R"("target":"t","message":"m","phase":{"queued":{},"sent":{}}})"
         "\n",
         R"({"id":"A1000000-0000-4000-8000-000000000001","date":"2025-03-01T10:00:05Z","thread":"t",)"
         R"("message":"m","kind":{"armed":{},"disarmed":{}}})"
         "\n",
         "decoding error", 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::TemporaryDirectory folder;
        writeFile(folder / "continuation.jsonl", testCase.attempts);
        writeFile(folder / "continuation-scheduled.jsonl", testCase.events);
        const ScheduledContinuationLog events(folder / "continuation-scheduled.jsonl");
        EXPECT_EQ(outcomeOf([&] { (void)legacyAttempts(folder / "continuation.jsonl"); }), testCase.strict);
        EXPECT_EQ(outcomeOf([&] { (void)events.all(); }), testCase.strict);
        // Pending has to fail like all does. Leaving out the bad line could make a closed schedule
        // look open.
        EXPECT_EQ(outcomeOf([&] { (void)events.pending(); }), testCase.strict);
        EXPECT_EQ(ContinuationLog(folder / "continuation.jsonl").all().size(), testCase.leniently);
    }
}

TEST(LegacyContinuationLogReading, OnlyCaseNamesCountInAPayloadEnumeration) {
    testing::TemporaryDirectory folder;
    // An unknown key beside a known case is ignored, so the first line reads as queued. This
    // differs from the case above with queued and sent, where two known names leave the phase
    // undecided.
    writeFile(
        folder / "continuation.jsonl",
        R"({"id":"B2000000-0000-4000-8000-000000000001","date":"2025-03-01T11:00:30Z","provider":"codex",)"
        R"("target":"t","message":"m","phase":{"queued":{},"retried":{}}})"
        "\n"
        R"({"id":"B2000000-0000-4000-8000-000000000002","date":"2025-03-01T11:00:31Z","provider":"codex",)"
        R"("target":"t","message":"m","phase":{"failed":{"_0":"usage limit"}}})"
        "\n");

    const auto attempts = legacyAttempts(folder / "continuation.jsonl");
    ASSERT_EQ(attempts.size(), 2u);
    // The second line of the file comes first, as the newest attempt is returned first. The text
    // of the failure is taken from the payload's "_0" key.
    EXPECT_EQ(attempts[0].phase, ContinuationAttempt::Phase(phase::Failed{"usage limit"}));
    EXPECT_EQ(attempts[1].phase, ContinuationAttempt::Phase(phase::Queued{}));
    // A log that does not exist counts as empty even for the strict reader, so an installation
    // without older logs is not an error.
    EXPECT_TRUE(legacyAttempts(folder / "missing.jsonl").empty());
}

} // namespace
} // namespace corvane::legacyContinuationLogTests
