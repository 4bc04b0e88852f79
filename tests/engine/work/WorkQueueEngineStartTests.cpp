/*
 * Checks what the engine makes of its journal at startup, before any command arrives. With no
 * journal it starts empty and writes nothing; with a readable one it repairs sends and bounded
 * tests that the restart cut off, and saves the repair. If the journal belongs to someone else, or
 * the repair cannot be saved, the engine holds the queue: it reports an issue, shows no tasks and
 * leaves the file untouched. The tests plant a journal, start the engine, and compare its answers
 * and the file with what was planted.
 */
#include "domain/work/WorkRecoverySource.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <span>
#include <string>

namespace corvane::testing::workQueueEngineStartTests {
namespace {

using samples::uuid;
using ::testing::UnorderedElementsAre;

const std::string restarted = "Corvane restarted during submission; reconcile before retrying";
const std::string heldStatus = "Queue storage needs review; session ownership is unknown";

class WorkQueueEngineStartTest : public work::QueueEngineFixture {};

TEST_F(WorkQueueEngineStartTest, startsEmptyWithoutAJournalAndCreatesNone) {
    WorkQueueEngine& engine = start();
    const WorkQueueSnapshot page = run(io, engine.snapshot(0));
    EXPECT_EQ(page.status, "Work queue is off");
    EXPECT_FALSE(page.issue);
    EXPECT_TRUE(page.items.empty());
    EXPECT_FALSE(engine.startupIssue());
    EXPECT_TRUE(engine.initialOwnedThreads().empty());
    EXPECT_TRUE(engine.initialRecoverySources().empty());
    // Switching interactive mode on and off must not create the journal either, so a queue that
    // was never used leaves no file behind.
    run(io, engine.setInteractive(true));
    run(io, engine.setInteractive(false));
    EXPECT_FALSE(std::filesystem::exists(queue.journalPath));
}

TEST_F(WorkQueueEngineStartTest, repairsWhatARestartInterruptedAndKeepsTheRepair) {
    const WorkTarget chat = work::codexChat(queue, "chat-a", "/srv/app");
    // Still open and 600 seconds from expiry, so a closed reason found after the start comes from
    // the restart and not from the time limit.
    const WorkDispatchBounds openTest{
        .id = uuid(60), .targets = {chat}, .approvedDispatches = 1, .expiresAt = clock.now().advanced(600)};
    WorkItem sending = work::task(1, "chat-a", WorkState::running);
    // The last run was being dispatched when the app stopped. The run before it keeps its state,
    // since the repair touches the last one.
    sending.runs = {work::sentRun(10, "chat-a"), work::sentRun(11, "chat-a", ContinuationState::dispatching)};
    // A completed task is reopened for review as well if its last send was still dispatching,
    // because the outcome of that send is unknown.
    WorkItem finished = work::task(2, "chat-b", WorkState::completed);
    finished.runs = {work::sentRun(20, "chat-b", ContinuationState::dispatching)};
    finished.recoverySource.emplace();
    finished.recoverySource->thread = ConversationRef::fromKey("chat-failed");
    finished.recoverySource->failureID = "limit-1";
    WorkItem queuedTest = work::task(3, "chat-a");
    queuedTest.dispatchBounds = openTest;
    // The task is already cancelled, so its open bounds are expected to stay as planted.
    WorkItem cancelledTest = work::task(4, "chat-a", WorkState::cancelled);
    cancelledTest.dispatchBounds = openTest;
    WorkItem closedTest = work::task(5, "chat-a");
    closedTest.dispatchBounds = openTest;
    // A test that already has a closed reason keeps it; the restart's reason must not replace it.
    closedTest.dispatchBounds->closedReason = "Desktop became unavailable; review a new bounded test";
    WorkQueueSnapshot planted;
    planted.targets = {chat};
    planted.items = {sending, finished, queuedTest, cancelledTest, closedTest};
    queue.plant(planted);

    WorkQueueEngine& engine = start();

    // Built from the planted queue with just the repairs applied, so comparing whole items also
    // proves that no other field changed.
    WorkQueueSnapshot expected = planted;
    for (WorkItem& item : std::span(expected.items).first(2)) {
        item.state = WorkState::needsReview;
        item.reason = restarted;
        item.runs.back().delivery.state = ContinuationState::uncertain;
    }
    expected.items[2].dispatchBounds->closedReason = "App restarted; review a new bounded test";
    for (const WorkItem& item : expected.items)
        EXPECT_EQ(run(io, engine.item(item.id)), item) << item.id.text();
    // The repair has to reach the file, not just memory.
    EXPECT_EQ(queue.stored().items, expected.items);
    // A second engine on the same journal finds the send already uncertain and changes nothing
    // more, so repairing twice gives the same task as repairing once.
    WorkQueueEngine second(io.get_executor(), queue.journal(), "corvane",
                           testing::borrowedFacilities(clock, idSource), ports(false, false, false));
    EXPECT_EQ(run(io, second.item(uuid(1))), expected.items[0]);
    // chat-a is listed once although four tasks name it, and chat-b is listed although its task
    // was planted as completed.
    EXPECT_THAT(engine.initialOwnedThreads(),
                UnorderedElementsAre(ConversationRef::fromKey("chat-a"), ConversationRef::fromKey("chat-b")));
    EXPECT_EQ(engine.initialRecoverySources(), std::vector{*finished.recoverySource});
}

// The journal is planted with a dispatching send, which a normal start would repair. Unchanged
// bytes therefore show that a held journal is not repaired.
TEST_F(WorkQueueEngineStartTest, holdsAJournalItCannotTrustAndNeverWritesIt) {
    struct Case {
        const char* name;
        WorkQueueJournal planter;
    };
    // Both planters write to the path the engine reads, but with an owner or Codex home that
    // differs from the engine's.
    const Case cases[] = {
        {"another owner", WorkQueueJournal(queue.journalPath, work::queueOwner() + 1, queue.codexHome)},
        {"another Codex home",
         WorkQueueJournal(queue.journalPath, work::queueOwner(), queue.codexHome + "-other")},
    };
    for (const Case& each : cases) {
        std::filesystem::remove(queue.journalPath);
        WorkQueueSnapshot planted;
        WorkItem sending = work::task(1, "chat-a", WorkState::running);
        sending.runs = {work::sentRun(10, "chat-a", ContinuationState::dispatching)};
        planted.items = {sending};
        each.planter.save(planted);
        const std::string bytes = queue.bytes();

        WorkQueueEngine& engine = start();
        const std::string held = "Work queue held: Work queue version, owner or Codex home does not match";
        EXPECT_EQ(engine.startupIssue(), held) << each.name;
        EXPECT_TRUE(engine.initialOwnedThreads().empty()) << each.name;
        EXPECT_TRUE(engine.initialRecoverySources().empty()) << each.name;
        // The page a held queue shows: the issue, the fixed status, a total of 0 and an empty
        // timeline. The planted task does not appear.
        WorkQueueSnapshot expected;
        expected.issue = held;
        expected.status = heldStatus;
        expected.totalItems = 0;
        expected.timeline.emplace();
        EXPECT_EQ(run(io, engine.snapshot(0)), expected) << each.name;

        // Neither a change of interactive mode nor a refused review may write to the held file.
        run(io, engine.setInteractive(true));
        run(io, engine.setInteractive(false));
        EXPECT_NE(
            failureOf(io, engine.reviewRemainingDispatch(BoundedTestReview{uuid(1), uuid(2), uuid(10),
                                                                           uuid(3), clock.now().advanced(60)},
                                                         ContinuationConfiguration{})),
            "")
            << each.name;
        EXPECT_EQ(queue.bytes(), bytes) << each.name;
    }
}

// The repair succeeds in memory but cannot be saved. Working on from it would let memory and
// journal disagree, so the engine holds the queue as it does for a foreign journal.
TEST_F(WorkQueueEngineStartTest, holdsAJournalWhoseRepairCannotBeWrittenBack) {
    WorkQueueSnapshot planted;
    WorkItem sending = work::task(1, "chat-a", WorkState::running);
    sending.runs = {work::sentRun(10, "chat-a", ContinuationState::dispatching)};
    planted.items = {sending};
    queue.plant(planted);
    const std::string bytes = queue.bytes();
    {
        // Caps files at the journal's present size. The repaired record is longer, as it gains the
        // restart reason, so its write fails. The cap ends with this block, before the checks run.
        const ScopedFileSizeLimit full(std::filesystem::file_size(queue.journalPath));
        start();
    }
    ASSERT_TRUE(queueEngine->startupIssue());
    EXPECT_TRUE(queueEngine->startupIssue()->starts_with("Work queue held: "))
        << *queueEngine->startupIssue();
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).status, heldStatus);
    // The planted task is in the file, but a held queue does not hand it out.
    EXPECT_EQ(run(io, queueEngine->item(uuid(1))), std::nullopt);
    EXPECT_EQ(queue.bytes(), bytes);
}

} // namespace
} // namespace corvane::testing::workQueueEngineStartTests
