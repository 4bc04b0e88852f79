/*
 * Tests how finished approvals reach the activity log and the history in memory, and how the
 * coordinator follows the engine's snapshots to keep the machine awake and to pick out what needs
 * the user. In the fixture the main thread and the log's work share one io context, so queued
 * writes run when a test drains it and their order is repeatable. Many tests make writes fail by
 * putting a plain file where the log's folder belongs. A failure goes to the shared tracker, whose
 * retry writes the held entries again.
 */
#include "app/ApprovalCoordinator.hpp"
#include "domain/core/Clock.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/FakePowerAssertion.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace corvane::approvalCoordinatorTests {
namespace {

using testing::drain;
using testing::run;

// The number becomes both the date and the summary, so entry(3) reads "entry 3" and order can be
// checked by text alone. The id is random, so two entries with the same number are still different
// entries.
ActivityEntry entry(int number, Agent agent = Agent::claudeCode) {
    return ActivityEntry{.id = platform::randomUuid(),
                         .date = Date{static_cast<double>(number)},
                         .agent = agent,
                         .channel = Channel::hook,
                         .label = "Terminal",
                         .summary = "entry " + std::to_string(number),
                         .family = PromptFamily::command,
                         .outcome = outcome::Approved{},
                         .waited = 0};
}

using testing::hookPrompt;

std::vector<std::string> summaries(const std::vector<ActivityEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& item : entries)
        texts.push_back(item.summary);
    return texts;
}

// Nothing is loaded from the log or followed in the engine until a test calls approvals->start().
// appendFinished works without it, which the tests of failing writes rely on.
struct CoordinatorFixture : ::testing::Test {
    testing::TemporaryDirectory folder;
    asio::io_context io;
    testing::ManualClock clock{Date{1000}};
    testing::SequentialIdSource ids;
    std::shared_ptr<ApprovalEngine> engine = ApprovalEngine::create(
        io.get_executor(), SchedulerConfiguration{5, 6, 3, 3}, testing::borrowedFacilities(clock, ids));
    std::shared_ptr<testing::RecordingLogger> appLog = std::make_shared<testing::RecordingLogger>();
    std::shared_ptr<SaveFailureTracker> saveFailures = std::make_shared<SaveFailureTracker>(
        [] { return std::chrono::system_clock::now(); }, std::make_shared<testing::RecordingLogger>());
    std::shared_ptr<testing::FakePowerAssertion> power = std::make_shared<testing::FakePowerAssertion>();
    // The support folder is not created here. The first write creates it, and until then a test
    // can put a plain file in its place to make writes fail.
    ActivityLog log{folder / "support" / "activity.jsonl", 10000, 5000};
    // The first executor is the main thread's, the second runs the reads and writes of the log.
    // With io as both, a single drain carries a write and its result through to the history.
    std::shared_ptr<ApprovalCoordinator> approvals = ApprovalCoordinator::create(
        io.get_executor(), io.get_executor(), engine, log, saveFailures, {power, appLog});
    // Counts the change signals, which lets a test tell one update of the history from several.
    int recentNotifications = 0;
    ChangeSignal::Connection recentConnection =
        approvals->recent().changed().connect([this] { ++recentNotifications; });

    void TearDown() override {
        // Ends both streams and every waiting request, so that no consumer outlives the test.
        run(io, engine->stop());
    }

    // Writes straight to the log, past the coordinator, as an earlier run would have left it. The
    // file runs oldest first, the reverse of the history.
    void writeEntries(int count) {
        std::vector<ActivityEntry> entries;
        for (int number = 1; number <= count; ++number)
            entries.push_back(entry(number));
        log.append(entries);
    }
};

TEST_F(CoordinatorFixture, StartsWithTheNewestEntriesOfTheLogNewestFirst) {
    writeEntries(250);
    approvals->start();
    drain(io);
    const auto& recent = approvals->recent().get();
    // With 250 entries on file and room for 200 in the history, the oldest 50 stay out, so it runs
    // from entry 250 down to entry 51.
    ASSERT_EQ(recent.size(), 200u);
    EXPECT_EQ(recent.front().summary, "entry 250");
    EXPECT_EQ(recent.back().summary, "entry 51");
    EXPECT_TRUE(appLog->lines.empty());
}

TEST_F(CoordinatorFixture, AnUnreadableLogIsReportedAndLeavesTheHistoryEmpty) {
    std::filesystem::create_directories(log.path()); // a folder where the file belongs
    approvals->start();
    drain(io);
    EXPECT_TRUE(approvals->recent().get().empty());
    ASSERT_EQ(appLog->lines.size(), 1u);
    EXPECT_TRUE(appLog->lines[0].second.starts_with("Activity log unreadable: "));
}

TEST_F(CoordinatorFixture, FollowsTheEngineKeepsAwakeWhileCountingAndLogsWhatFinished) {
    approvals->start();
    drain(io);
    // The request stays open while the prompt counts down, so it is spawned here and its result is
    // read from decision->value after the cancel.
    const auto decision =
        testing::spawn(io, engine->requestDecision(hookPrompt("hook|1"), testing::hookDeadline));
    drain(io);
    ASSERT_EQ(approvals->countingPrompts().size(), 1u);
    EXPECT_EQ(power->reasons, std::vector<std::string>{"Corvane is counting down an agent prompt"});
    EXPECT_EQ(power->active(), 1);

    // A later snapshot that still counts begins no second activity.
    clock.advance(1);
    run(io, engine->tick());
    // A second activity would have added a second reason, so a size of one shows that the first
    // was carried on across the new snapshot.
    EXPECT_EQ(power->reasons.size(), 1u);

    // One cancel settles every side: the waiting hook gets noDecision, the countdown and the
    // keep-awake activity end, and one Cancelled entry goes to both the history and the log.
    approvals->cancel(PromptID{"hook|1"});
    drain(io);
    EXPECT_EQ(decision->value, HookDecision::noDecision);
    EXPECT_TRUE(approvals->countingPrompts().empty());
    EXPECT_EQ(power->active(), 0);
    ASSERT_EQ(approvals->recent().get().size(), 1u);
    EXPECT_EQ(approvals->recent().get()[0].outcome, ActivityEntry::Outcome(outcome::Cancelled{}));
    // The two can be compared directly because there is one entry; with more, the log would be
    // oldest first and the history newest first.
    EXPECT_EQ(log.all(), approvals->recent().get());

    // Stopping ends a keep-awake activity that is held.
    testing::spawn(io, engine->requestDecision(hookPrompt("hook|2"), testing::hookDeadline));
    drain(io);
    EXPECT_EQ(power->active(), 1);
    // The second prompt is neither answered nor cancelled, so it is the stop itself that gives up
    // the keep-awake activity.
    testing::spawn(io, approvals->stop());
    drain(io);
    EXPECT_EQ(power->active(), 0);
    EXPECT_FALSE(approvals->keepingAwake());
}

TEST_F(CoordinatorFixture, KeepsTheNewestTwoHundredEntriesAndAppendsEachToTheLog) {
    writeEntries(200);
    approvals->start();
    // start has only queued the reading of the log, so this entry finishes before the older ones
    // are in.
    approvals->appendFinished(entry(201));
    drain(io);
    const auto& recent = approvals->recent().get();
    ASSERT_EQ(recent.size(), 200u);
    EXPECT_EQ(recent.front().summary, "entry 201");
    EXPECT_EQ(recent.back().summary, "entry 2");
    // The limit of 200 applies to the history alone: entry 1 falls out of it, while the log keeps
    // all 201.
    EXPECT_EQ(log.all().size(), 201u);
}

// The log is read off the main thread; entries that finish before it is in lead the history, once
// each, and the history keeps its limit.
TEST_F(CoordinatorFixture, EntriesThatFinishBeforeTheLogIsReadLeadTheHistoryOnce) {
    writeEntries(200);
    approvals->start();
    approvals->appendFinished(entry(201));
    approvals->appendFinished(entry(202));
    // Checked before the drain: new entries show in the history at once, without waiting for the
    // log to be read or written.
    EXPECT_EQ(summaries(approvals->recent().get()), (std::vector<std::string>{"entry 202", "entry 201"}));
    drain(io);
    const auto& recent = approvals->recent().get();
    ASSERT_EQ(recent.size(), 200u);
    EXPECT_EQ(recent[0].summary, "entry 202");
    EXPECT_EQ(recent[1].summary, "entry 201");
    EXPECT_EQ(recent[2].summary, "entry 200");
    // Two new entries and 200 from the log make 202, so the oldest two, entries 1 and 2, are cut.
    // A new entry taken in twice would push entry 200 away from index 2.
    EXPECT_EQ(recent.back().summary, "entry 3");
    EXPECT_EQ(log.all().size(), 202u);
}

TEST_F(CoordinatorFixture, AFailedAppendStaysVisibleAndIsRetriedByTheTracker) {
    // With a plain file at this path the log's folder cannot be created, so the append below
    // fails.
    std::ofstream(folder / "support") << "a file where the folder belongs";
    approvals->appendFinished(entry(1));
    EXPECT_EQ(summaries(approvals->recent().get()), std::vector<std::string>{"entry 1"});
    drain(io);
    ASSERT_TRUE(saveFailures->failure());

    // The retried append runs in its turn off the main thread like the first.
    std::filesystem::remove(folder / "support");
    saveFailures->retry();
    drain(io);
    EXPECT_FALSE(saveFailures->failure());
    EXPECT_EQ(summaries(log.all()), std::vector<std::string>{"entry 1"});
}

TEST_F(CoordinatorFixture,
       ApprovalsFinishedWhileTheLogIsUnwritableAreRecordedOnceInOrderWhenItIsWritableAgain) {
    // unsaved() holds only ids. Walking the history and picking those ids gives their texts in the
    // history's order, newest first.
    const auto unsaved = [this] {
        std::vector<std::string> texts;
        for (const auto& each : approvals->recent().get()) {
            if (approvals->unsaved().get().contains(each.id))
                texts.push_back(each.summary);
        }
        return texts;
    };
    const auto blockLog = [this] { std::ofstream(folder / "support") << "a file where the folder belongs"; };
    const auto unblockLog = [this] { std::filesystem::remove(folder / "support"); };

    blockLog();
    for (int number = 1; number <= 3; ++number) {
        approvals->appendFinished(entry(number));
        // Draining after each entry gives three separate failed writes, so entries 1 and 2 have to
        // survive the failures that follow them.
        drain(io);
    }
    ASSERT_TRUE(saveFailures->failure());
    EXPECT_EQ(saveFailures->failure()->subject, ApprovalCoordinator::logSubject);
    EXPECT_EQ(unsaved(), (std::vector<std::string>{"entry 3", "entry 2", "entry 1"}));

    // The next approval writes those kept before it.
    unblockLog();
    approvals->appendFinished(entry(4));
    drain(io);
    EXPECT_FALSE(saveFailures->failure());
    EXPECT_TRUE(approvals->unsaved().get().empty());
    // Held entries are written ahead of the new one, so the file shows the order in which the
    // approvals finished, although three of them were saved late.
    EXPECT_EQ(summaries(log.all()), (std::vector<std::string>{"entry 1", "entry 2", "entry 3", "entry 4"}));

    // Try Again writes them with no approval after them.
    std::filesystem::remove_all(folder / "support");
    blockLog();
    approvals->appendFinished(entry(5));
    approvals->appendFinished(entry(6));
    drain(io);
    EXPECT_EQ(unsaved(), (std::vector<std::string>{"entry 6", "entry 5"}));
    unblockLog();
    saveFailures->retry();
    drain(io);
    EXPECT_FALSE(saveFailures->failure());
    EXPECT_TRUE(unsaved().empty());
    EXPECT_EQ(summaries(log.all()), (std::vector<std::string>{"entry 5", "entry 6"}));
}

// The stop writes what the log refused once more; what it still refuses is counted, in the app's
// log and on standard error.
TEST_F(CoordinatorFixture, TheStopWritesHeldEntriesOnceMoreAndCountsThoseItCannotSave) {
    const struct {
        std::string name;
        bool writableAtTheStop;
    } cases[] = {{"writable again", true}, {"still unwritable", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, log and coordinator, so entries held in one cannot turn up
        // in the other. The engine, the power assertion and the failure tracker are shared.
        testing::TemporaryDirectory scratch;
        const ActivityLog blocked{scratch / "support" / "activity.jsonl", 10000, 5000};
        std::ofstream(scratch / "support") << "a file where the folder belongs";
        const auto appLines = std::make_shared<testing::RecordingLogger>();
        const auto standardError = std::make_shared<testing::RecordingLogger>();
        const auto coordinator =
            ApprovalCoordinator::create(io.get_executor(), io.get_executor(), engine, blocked, saveFailures,
                                        {.power = power, .appLog = appLines, .standardError = standardError});
        coordinator->appendFinished(entry(1));
        coordinator->appendFinished(entry(2));
        drain(io);
        // Refused writes add nothing to the app's log while the coordinator still holds the
        // entries; the line appears only when the stop has to give them up.
        ASSERT_TRUE(appLines->lines.empty());

        if (c.writableAtTheStop)
            std::filesystem::remove(scratch / "support");
        testing::spawn(io, coordinator->stop());
        drain(io);
        if (c.writableAtTheStop) {
            EXPECT_EQ(summaries(blocked.all()), (std::vector<std::string>{"entry 1", "entry 2"}));
            EXPECT_TRUE(appLines->lines.empty());
            EXPECT_TRUE(standardError->lines.empty());
        } else {
            ASSERT_EQ(appLines->lines.size(), 1u);
            // The number counts entries, not failed writes: entries 1 and 2 are both still held,
            // so it is 2. The check stops at the colon and leaves the reason after it open.
            EXPECT_TRUE(appLines->lines[0].second.starts_with("2 activity records could not be saved before "
                                                              "quitting: "))
                << appLines->lines[0].second;
            EXPECT_EQ(standardError->lines, appLines->lines);
        }
    }
}

TEST(ActivityLogWriter, KeepsTheNewestUnsavedEntriesUpToItsLimitAndReportsTheDroppedOnes) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "support") << "a file where the folder belongs";
    ActivityLogWriter writer(ActivityLog{folder / "support" / "activity.jsonl", 10000, 5000});
    std::vector<ActivityEntry> entries;
    // Makes two more than the limit: with a limit of N, entries 1 and 2 must be dropped and
    // entries 3 to N + 2 kept.
    for (int number = 1; number <= static_cast<int>(ActivityLogWriter::unsavedLimit) + 2; ++number)
        entries.push_back(entry(number));
    // append keeps the entries even though it throws, so a caller must not hand them in again. The
    // first entry goes in alone and still counts towards the limit when the rest arrive, which is
    // why two are dropped and not one.
    EXPECT_ANY_THROW(writer.append({entries.front()}));
    EXPECT_ANY_THROW(writer.append(std::vector(entries.begin() + 1, entries.end())));
    EXPECT_EQ(writer.unsavedCount(), ActivityLogWriter::unsavedLimit);
    // Nothing has been written at this point, so the outcome names the dropped ids, oldest first,
    // and no settled ones.
    const ActivityLogWriter::Outcome dropped = writer.takeOutcome();
    EXPECT_EQ(dropped.dropped, (std::vector<Uuid>{entries[0].id, entries[1].id}));
    EXPECT_TRUE(dropped.settled.empty());

    std::filesystem::remove(folder / "support");
    // Writes what is held without needing a new entry, and does not throw now that the folder can
    // be created.
    writer.flush();
    // Read through a second ActivityLog on the same path, so the check sees the file and not the
    // writer's own state.
    const auto written = ActivityLog{folder / "support" / "activity.jsonl", 10000, 5000}.all();
    EXPECT_EQ(written, std::vector(entries.begin() + 2, entries.end()));
    EXPECT_EQ(writer.takeOutcome().settled.size(), ActivityLogWriter::unsavedLimit);
}

TEST(ApprovalCoordinatorWrites, AppendsRunOffTheMainThreadInOrderAndStopWaitsForThem) {
    testing::TemporaryDirectory folder;
    asio::io_context main;
    // Three threads could run writes side by side. The hundred entries come out in order because
    // the coordinator starts its next write after the one before it has finished.
    asio::thread_pool pool(3);
    testing::ManualClock clock{Date{1000}};
    testing::SequentialIdSource ids;
    const ActivityLog log{folder / "support" / "activity.jsonl", 10000, 5000};
    auto saveFailures = std::make_shared<SaveFailureTracker>([] { return std::chrono::system_clock::now(); },
                                                             std::make_shared<testing::RecordingLogger>());
    auto approvals = ApprovalCoordinator::create(
        main.get_executor(), pool.get_executor(),
        ApprovalEngine::create(pool.get_executor(), SchedulerConfiguration{5, 6, 3, 3},
                               testing::borrowedFacilities(clock, ids)),
        log, saveFailures,
        {std::make_shared<testing::FakePowerAssertion>(), std::make_shared<testing::RecordingLogger>()});
    std::vector<std::string> expected;
    for (int number = 1; number <= 100; ++number) {
        approvals->appendFinished(entry(number));
        expected.push_back("entry " + std::to_string(number));
    }
    const auto stopped = testing::spawn(main, approvals->stop());
    // Writes run on the pool and report back to main, which may have nothing to do for a moment
    // while one is under way. A single pass over main could therefore end too early, so it is run
    // again until the stop is done.
    ASSERT_TRUE(testing::runUntil(main, [&] { return stopped->done; }));
    EXPECT_EQ(summaries(log.all()), expected);
    EXPECT_FALSE(saveFailures->failure());
    // Waits for the pool's threads, so that no work is left using the clock, the ids or the folder
    // when these locals go.
    pool.join();
}

TEST_F(CoordinatorFixture, ClearingAnAgentRemovesOnlyItsEntriesOnceTheLogWasRewritten) {
    // entry() uses claudeCode when no agent is given, so entries 2 and 4 are the ones the first
    // clear removes.
    log.append({entry(1, Agent::codex), entry(2), entry(3, Agent::cursor), entry(4)});
    approvals->start();
    drain(io);
    // Set back to zero so that loading the log does not count towards the single change expected
    // from the clear.
    recentNotifications = 0;

    approvals->clearActivity(Agent::claudeCode);
    drain(io);
    EXPECT_EQ(summaries(approvals->recent().get()), (std::vector<std::string>{"entry 3", "entry 1"}));
    EXPECT_EQ(summaries(log.all()), (std::vector<std::string>{"entry 1", "entry 3"}));
    EXPECT_EQ(recentNotifications, 1);

    // A log that cannot be rewritten leaves the history as it is.
    std::filesystem::remove(log.path());
    // With a symbolic link in the log's place the rewrite fails. The history is changed only after
    // a rewrite that succeeded, so codex's entry 1 stays visible and the tracker holds the
    // failure.
    std::filesystem::create_symlink(folder / "elsewhere", log.path());
    std::ofstream(folder / "elsewhere") << "";
    approvals->clearActivity(Agent::codex);
    drain(io);
    EXPECT_TRUE(saveFailures->failure());
    EXPECT_EQ(summaries(approvals->recent().get()), (std::vector<std::string>{"entry 3", "entry 1"}));
}

TEST_F(CoordinatorFixture, EntriesThatFinishWhileAnAppendIsUnderWayReachTheLogTogether) {
    approvals->start();
    drain(io);
    for (int number = 1; number <= 4; ++number)
        approvals->appendFinished(entry(number));
    // One step at a time: the first entry is written alone, the three that finished behind it
    // arrive together, never one by one.
    std::set<std::size_t> lineCounts;
    // The earlier drain left the context stopped for lack of work; without restart, poll_one would
    // return 0 at once and the loop would never run.
    io.restart();
    while (io.poll_one() > 0)
        lineCounts.insert(log.all().size());
    // The log is measured after each handler, so a length of 2 or 3 would show up here. Entry 1
    // goes out alone, entries 2 to 4 gather behind it and follow in one append: 1, then 4.
    EXPECT_EQ(lineCounts, (std::set<std::size_t>{1, 4}));
    EXPECT_EQ(summaries(log.all()), (std::vector<std::string>{"entry 1", "entry 2", "entry 3", "entry 4"}));
}

TEST_F(CoordinatorFixture, AnEntryThatFinishesWhileAClearIsQueuedStaysInTheHistoryAsInTheLog) {
    log.append({entry(1, Agent::codex), entry(2)});
    approvals->start();
    drain(io);

    approvals->appendFinished(entry(3)); // written at once
    approvals->appendFinished(entry(4)); // waits behind it, then goes before the clear
    approvals->clearActivity(Agent::claudeCode);
    approvals->appendFinished(entry(5)); // finishes while the clear is queued
    approvals->appendFinished(entry(6, Agent::cursor));
    drain(io);

    // The clear removes claudeCode's entries that finished before it was asked for: 2, 3 and 4.
    // Entry 5 has the same agent but finished afterwards, so it stays; entries 1 and 6 belong to
    // other agents.
    EXPECT_EQ(summaries(log.all()), (std::vector<std::string>{"entry 1", "entry 5", "entry 6"}));
    EXPECT_EQ(summaries(approvals->recent().get()),
              (std::vector<std::string>{"entry 6", "entry 5", "entry 1"}));
    EXPECT_FALSE(saveFailures->failure());
}

TEST_F(CoordinatorFixture, ShowsWhatNeedsTheUserAndWhichSourcesHaveProblems) {
    approvals->start();
    // Leaving plan mode on a terminal's screen is held for the user.
    AgentPrompt plan = hookPrompt("iterm.screens|s1|plan", PromptFamily::planExit);
    plan.source = SourceID::iTermScreens;
    plan.channel = Channel::screen;
    plan.surface = surface::ITermSession{"s1"};
    const ScanReport scan{SourceID::iTermScreens, {plan}, {plan.surface}, true};
    run(io, engine->report(scan));
    run(io, engine->setStatus(sourceStatus::Degraded{"broken"}, SourceID{"z.source"}, false));
    run(io, engine->setStatus(sourceStatus::Idle{"iTerm2 is not running"}, SourceID::iTermScreens, true));
    run(io, engine->setStatus(sourceStatus::NeedsPermission{"allow it"}, SourceID{"a.source"}, false));
    drain(io);

    ASSERT_EQ(approvals->needsYouPrompts().size(), 1u);
    EXPECT_EQ(approvals->needsYouPrompts()[0].id(), plan.id);
    const auto attention = approvals->sourcesNeedingAttention();
    // Degraded and NeedsPermission count as problems; Idle does not, although it carries a text
    // too. The source a.source is expected first even though the status of z.source was set before
    // it.
    ASSERT_EQ(attention.size(), 2u);
    EXPECT_EQ(attention[0].first, SourceID{"a.source"});
    EXPECT_EQ(attention[1].first, SourceID{"z.source"});

    // A prompt held by a pause is not the user's to answer.
    const SchedulerEvent pause = schedulerEvent::Pause{pauseState::Indefinitely{}};
    run(io, engine->send(pause));
    AgentPrompt held = plan;
    held.id = PromptID{"iterm.screens|s2|command"};
    held.surface = surface::ITermSession{"s2"};
    held.family = PromptFamily::command;
    const ScanReport both{SourceID::iTermScreens, {plan, held}, {plan.surface, held.surface}, true};
    run(io, engine->report(both));
    drain(io);
    EXPECT_EQ(approvals->snapshot().get().prompts.size(), 2u);
    // Both prompts are in the snapshot, yet one needs the user: the plan exit waits for an answer
    // by its family, while the command is held only by the pause.
    ASSERT_EQ(approvals->needsYouPrompts().size(), 1u);
}

} // namespace
} // namespace corvane::approvalCoordinatorTests
