/*
 * Checks how the two older line logs, one of schedules and one of attempts, are turned into
 * records of the continuation journal. The tests place a log under a temporary support folder
 * where they need one, call migrate, and compare the journal's folded actions or its raw records
 * with expected values. Migration leaves two marker records behind, one for each stage of the
 * import, and several tests run it again to see what those markers prevent or repeat. A log has to
 * be in place before migrate runs, because a stage that is already marked is not repeated.
 */
#include "domain/core/Clock.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/continuation/ContinuationLog.hpp"
#include "storage/continuation/ScheduledContinuationLog.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/storage/StoreOutcome.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::legacyContinuationImportTests {
namespace {

namespace fs = std::filesystem;
namespace kind = scheduledContinuationKind;
using platform::testing::contentOf;
using platform::testing::writeFile;
using testing::outcomeOf;

const fs::path fixtures = corvane::testing::fixturesFolder() / "continuation";
// Conversation key expected on the imported actions. It and the message below must agree with the
// text inside the fixture files, so changing one side alone breaks the comparisons.
const std::string thread = "019a6f00-0000-7000-8000-00000000c0de";
const std::string message = "Please continue where you stopped.";

// Meant for literals that are known to parse: the result is dereferenced without a check, so a
// malformed date is a mistake in the test and not a reported failure.
Date at(const char* iso) {
    return *Date::fromISO8601(iso);
}

Uuid id(const char* text) {
    return *Uuid::parse(text);
}

// Splits on newlines and drops them, so a caller that writes the lines back has to add one to
// each. A final newline does not produce an extra empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and journal. The order of the members matters: paths is built from folder, and journal is built
// from paths and clock through journalAt, so moving journal above either would use a member before
// it is constructed.
class LegacyContinuationImportTest : public ::testing::Test {
protected:
    // The root folder has to be created first because copy_file does not create missing parents.
    // It also fails if the destination already exists, so one test can install each log only once.
    void installLegacy(const char* fixture, const fs::path& destination) const {
        fs::create_directories(paths.root());
        fs::copy_file(fixtures / fixture, destination);
    }

    // Gives every journal of a test the same settings and the same clock, so that two journals
    // differ only in their file. The interrupted and torn cases depend on this.
    ContinuationJournal journalAt(const fs::path& url) const {
        return ContinuationJournal(url, 501, "/home/ada/.codex", clock);
    }

    testing::TemporaryDirectory folder;
    testing::ManualClock clock{Date{762000000}};
    AppPaths paths{folder / "support"};
    ContinuationJournal journal = journalAt(paths.continuationJournal());
    ContinuationConfiguration initial{.enabled = true, .codexHome = "/home/ada/.codex"};
};

// The second migrate must leave the file byte for byte as it was, which shows that the
// configuration and both markers are written only when they are missing. All three records carry
// the time of the manual clock, not that of the system.
TEST_F(LegacyContinuationImportTest, WithoutLegacyLogsItWritesTheConfigurationAndBothMarkersOnce) {
    journal.migrate(paths, initial);
    const std::string once = contentOf(paths.continuationJournal());
    journal.migrate(paths, initial);

    EXPECT_EQ(contentOf(paths.continuationJournal()), once);
    const auto records = journal.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].configuration, initial);
    EXPECT_EQ(records[1].migrated, true);
    EXPECT_EQ(records[2].legacySuppressionsImported, true);
    for (const auto& record : records)
        EXPECT_EQ(record.date, clock.now());
}

TEST_F(LegacyContinuationImportTest, AnEarlierConfigurationIsKept) {
    // This leaves enabled at its default, while initial sets it to true. The count of three below
    // shows that migrate adds just the two markers and no second configuration.
    journal.configure({.codexHome = "/home/ada/.codex"});
    journal.migrate(paths, initial);

    const auto records = journal.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].configuration, ContinuationConfiguration{.codexHome = "/home/ada/.codex"});
    EXPECT_EQ(records[1].migrated, true);
    EXPECT_EQ(records[2].legacySuppressionsImported, true);
}

TEST_F(LegacyContinuationImportTest, ALaterArmOfTheSameConversationSupersedesTheEarlierOne) {
    installLegacy("scheduled-armed-fired-armed.jsonl", paths.scheduledContinuationLog());
    journal.migrate(paths, initial);

    // The three schedule lines give two actions: the fired line in the middle does not become an
    // action of its own but settles the arm before it.
    const auto actions = journal.actions();
    ASSERT_EQ(actions.size(), 2u);
    // The last arm stays pending under its own legacy id. Its failure key is derived from
    // failedAt, not from the line's date, which is five seconds later.
    ContinuationAction pending{.id = id("A1000000-0000-4000-8000-000000000003"),
                               .thread = ConversationRef::fromKey(thread),
                               .name = "Refactor the parser",
                               .message = message,
                               .failureID = ContinuationJournal::legacyFailure(at("2025-03-01T12:00:00Z")),
                               .due = at("2025-03-01T13:00:30Z"),
                               .date = at("2025-03-01T12:00:05Z"),
                               .state = ContinuationState::pending,
                               .reason = "Recovered legacy schedule; eligibility will be checked"};
    pending.failedAt = at("2025-03-01T12:00:00Z");
    // The earlier arm is kept as history in a final state, so that its failure stays known while
    // nothing sends its message again.
    ContinuationAction superseded{
        .id = id("A1000000-0000-4000-8000-000000000001"),
        .thread = ConversationRef::fromKey(thread),
        .name = "Refactor the parser",
        .message = message,
        .failureID = ContinuationJournal::legacyFailure(at("2025-03-01T10:00:00Z")),
        .due = at("2025-03-01T11:00:30Z"),
        .date = at("2025-03-01T10:00:05Z"),
        .state = ContinuationState::superseded,
        .reason = "Historical legacy arm was already handled; never replay automatically"};
    superseded.failedAt = at("2025-03-01T10:00:00Z");
    EXPECT_EQ(actions, (std::vector{pending, superseded}));
    // Pins the literal form of the key: the prefix followed by the failure time in whole Unix
    // seconds, here 2025-03-01T12:00:00Z. Journals already hold such keys, so a change of format
    // would stop them from matching.
    EXPECT_EQ(pending.failureID, "legacy:1740830400");
}

// What the import answers is what the journal holds after it: the start takes it instead of
// reading the journal again.
TEST_F(LegacyContinuationImportTest, TheImportAnswersTheJournalsContentsAfterIt) {
    installLegacy("scheduled-armed-fired-armed.jsonl", paths.scheduledContinuationLog());
    // The first pass does the import and the second finds both markers set. Both must return the
    // full contents, so migrate cannot answer with an empty result when it has nothing to do.
    for (const char* run : {"importing", "already imported"}) {
        const ContinuationJournal::Contents answered = journal.migrate(paths, initial);
        const ContinuationJournal::Contents read = journal.contents();
        EXPECT_EQ(answered.actions.size(), 2u) << run;
        EXPECT_EQ(answered.actions, read.actions) << run;
        EXPECT_EQ(answered.configuration, initial) << run;
        EXPECT_TRUE(answered.migrated && answered.legacySuppressionsImported) << run;
    }
}

TEST_F(LegacyContinuationImportTest, AnAttemptIdCountsByItsLastLine) {
    installLegacy("attempts-queued-then-sent.jsonl", paths.continuationLog());
    journal.migrate(paths, initial);

    // Both lines of the log share one id, so a single action is expected, dated by the later line
    // at 11:00:31. An attempt has no schedule of its own: due equals date, and there is no name
    // and no failure key. The attempt id is the action's own id.
    ContinuationAction queued{.id = id("B2000000-0000-4000-8000-000000000001"),
                              .thread = ConversationRef::fromKey(thread),
                              .name = std::nullopt,
                              .message = message,
                              .failureID = std::nullopt,
                              .due = at("2025-03-01T11:00:31Z"),
                              .date = at("2025-03-01T11:00:31Z"),
                              .state = ContinuationState::queued,
                              .reason = "Historical queue receipt; resume was not verified"};
    queued.attemptID = queued.id;
    EXPECT_EQ(journal.actions(), std::vector{queued});
}

// Each conversation's last schedule line and each attempt becomes one action whose state,
// reason, due time and failure fields follow from the line.
TEST_F(LegacyContinuationImportTest, EachLegacyLineBecomesItsAction) {
    // All lines share this date, so any expected value equal to it shows where the import falls
    // back to the line's own date.
    const Date date = at("2025-03-01T08:00:00Z");
    const auto line = [&](const char* name, ScheduledContinuationKind eventKind) {
        return ScheduledContinuationEvent{.id = platform::randomUuid(),
                                          .date = date,
                                          .thread = name,
                                          .message = message,
                                          .kind = eventKind,
                                          .chat = std::nullopt,
                                          .resetsAt = std::nullopt,
                                          .sendAt = std::nullopt,
                                          .failedAt = std::nullopt};
    };
    // With a reset time and no failedAt, the line's date stands in as the failure time. The action
    // is due 30 seconds after the reset: 09:00:00 becomes 09:00:30.
    auto reset = line("reset", kind::Armed{});
    reset.resetsAt = at("2025-03-01T09:00:00Z");
    // A chosen send time is used exactly as it is, without the 30 seconds, and the action gets no
    // failure time at all.
    auto timer = line("timer", kind::Armed{});
    timer.sendAt = at("2025-03-01T11:00:00Z");
    auto disarmed = line("disarmed", kind::Disarmed{});
    disarmed.failedAt = at("2025-03-01T07:30:00Z");
    const Uuid attempt = platform::randomUuid();
    // The attempt id inside the fired kind must reach the action, which ties the schedule to the
    // attempt it started.
    const auto fired = line("fired", kind::Fired{attempt});
    const ScheduledContinuationLog log(paths.scheduledContinuationLog());
    for (const auto& each : {reset, timer, disarmed, fired})
        log.append(each);
    const ContinuationAttempt queued{
        platform::randomUuid(), date, "codex", "queued", message, continuationAttemptPhase::Queued{}};
    const ContinuationAttempt failed{platform::randomUuid(),
                                     date,
                                     "codex",
                                     "failed",
                                     message,
                                     continuationAttemptPhase::Failed{"The usage limit was reached again"}};
    const ContinuationLog attempts(paths.continuationLog());
    attempts.append(queued);
    attempts.append(failed);

    journal.migrate(paths, initial);

    // One row for each conversation. Arms without a later line stay pending, the disarmed one is
    // cancelled, and whatever may already have been sent is uncertain, so it is not replayed. For
    // the failed attempt the reason is the text stored in its phase.
    const struct {
        const char* thread;
        ContinuationState state;
        const char* reason;
        Date due;
        std::optional<Date> failedAt;
        std::optional<Uuid> attemptID;
    } expected[] = {
        {"reset", ContinuationState::pending, "Recovered legacy schedule; eligibility will be checked",
         at("2025-03-01T09:00:30Z"), date, std::nullopt},
        {"timer", ContinuationState::pending, "Recovered legacy schedule; eligibility will be checked",
         at("2025-03-01T11:00:00Z"), std::nullopt, std::nullopt},
        {"disarmed", ContinuationState::cancelled, "Previously disarmed; not replayed", date,
         at("2025-03-01T07:30:00Z"), std::nullopt},
        {"fired", ContinuationState::uncertain, "Legacy fired schedule; never replay automatically", date,
         date, attempt},
        {"queued", ContinuationState::uncertain, "Historical attempt has no conclusive result", date,
         std::nullopt, queued.id},
        {"failed", ContinuationState::uncertain, "The usage limit was reached again", date, std::nullopt,
         failed.id},
    };
    const auto actions = journal.actions();
    ASSERT_EQ(actions.size(), std::size(expected));
    for (const auto& each : expected) {
        SCOPED_TRACE(each.thread);
        // Looks the action up by conversation, so this test does not depend on the order in which
        // actions are returned. That works because each name is used by one line only.
        const auto found =
            std::ranges::find(actions, ConversationRef::fromKey(each.thread), &ContinuationAction::thread);
        ASSERT_NE(found, actions.end());
        EXPECT_EQ(found->state, each.state);
        EXPECT_EQ(found->reason, each.reason);
        EXPECT_EQ(found->due, each.due);
        EXPECT_EQ(found->failedAt, each.failedAt);
        // The failure key and the failure time go together: either both are present, with the key
        // derived from the time, or both are absent.
        EXPECT_EQ(found->failureID, each.failedAt
                                        ? std::optional(ContinuationJournal::legacyFailure(*each.failedAt))
                                        : std::nullopt);
        EXPECT_EQ(found->attemptID, each.attemptID);
        EXPECT_EQ(found->date, date);
    }
}

TEST_F(LegacyContinuationImportTest, ATornLegacyLogWritesNothingAtEveryStart) {
    for (const fs::path& log : {paths.scheduledContinuationLog(), paths.continuationLog()}) {
        SCOPED_TRACE(log.filename().string());
        // Each log is tried in a folder of its own where the other log is absent, so the failure
        // can come only from the torn one.
        testing::TemporaryDirectory other;
        const AppPaths otherPaths(other / "support");
        fs::create_directories(otherPaths.root());
        const fs::path torn = otherPaths.root() / log.filename();
        // The object has no closing brace and the line no newline, as when a write stops halfway.
        writeFile(torn, R"({"id":"A1000000-0000-4000-8000-000000000001","date":"2025-03-01T10:00:05Z")");
        const ContinuationJournal otherJournal = journalAt(otherPaths.continuationJournal());

        // The second start must fail in the same way. If the first had written a marker or the
        // configuration before reading the log, the journal file would exist and a later start
        // could pass over the unread lines.
        for (int start = 0; start < 2; ++start)
            EXPECT_EQ(outcomeOf([&] { otherJournal.migrate(otherPaths, initial); }), "file error 259");
        EXPECT_FALSE(fs::exists(otherPaths.continuationJournal()));
    }
}

// The import appends record by record. Whatever prefix of its records an interrupted run left,
// the next run repeats the unmarked stage and the folded actions come out as after one clean run.
TEST_F(LegacyContinuationImportTest, RecordsLeftByAnInterruptedImportChangeNothingInTheFold) {
    installLegacy("scheduled-armed-fired-armed.jsonl", paths.scheduledContinuationLog());
    installLegacy("attempts-queued-then-sent.jsonl", paths.continuationLog());
    journal.migrate(paths, initial);
    const auto clean = journal.actions();
    const auto lines = linesOf(contentOf(paths.continuationJournal()));
    ASSERT_EQ(lines.size(), 6u); // pending, queued, configuration, marker, superseded, marker
    ASSERT_EQ(clean.size(), 3u);

    // Tries every cut from one to five records. With up to three the first marker is missing and
    // the first stage runs again; with four only the second stage is left; with five the
    // superseded record is present but unmarked, so it is imported once more.
    for (std::size_t kept = 1; kept < lines.size(); ++kept) {
        SCOPED_TRACE(kept);
        std::string prefix;
        // Whole lines with their newline restored: the interruption modelled here falls between
        // two appends, not inside one.
        for (std::size_t index = 0; index < kept; ++index)
            prefix += lines[index] + "\n";
        const fs::path url = folder / ("interrupted-" + std::to_string(kept) + ".jsonl");
        writeFile(url, prefix);
        const ContinuationJournal interrupted = journalAt(url);

        // The legacy logs are still read from paths, while the records go to this journal's own
        // file.
        interrupted.migrate(paths, initial);
        EXPECT_EQ(interrupted.actions(), clean);
        // Actions may be recorded twice and still fold to the same result, but the configuration
        // and the first marker must each appear exactly once, whether they were in the prefix or
        // added by this run.
        const auto records = interrupted.records();
        EXPECT_EQ(std::ranges::count_if(records,
                                        [](const auto& record) { return record.configuration.has_value(); }),
                  1);
        EXPECT_EQ(std::ranges::count(records, std::optional(true), &ContinuationJournal::Record::migrated),
                  1);
    }
}

} // namespace
} // namespace corvane::legacyContinuationImportTests
