/*
 * Checks how a tick supervises a task that already has a run: it reads the chat, looks for the
 * turn that shows the assignment, and confirms the run, marks it uncertain, holds the task for a
 * retry or hands it to the owner. Tests plant the task and the chat's state, start the engine,
 * tick, and compare the stored task and the status text. Table tests use supervisedOnce, which
 * builds a new world for each case, while the others adjust the fixture's task and chat before
 * begin. The last test steps the queue's and the router's loops by hand to land a cancel in the
 * middle of a tick.
 */
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::work::runSupervisionTests {
namespace {

using samples::uuid;
using Phase = CodexWorkState::Phase;

// A chat message with this text is what makes its turn count as the one that took up the
// assignment.
constexpr std::string_view assignment = "The whole assignment.";

// The task and the queue's status after one tick of a new queue holding only the task, with the
// chat in `state`, `seconds` after the assignment was submitted.
struct Outcome {
    WorkItem task;
    std::string status;
};

// Runs one case in a world of its own. The callers rely on that world's clock starting at the same
// instant as the fixture's: passing 59.9 makes the submission 59.9 seconds old, and passing 10
// matches the fixture's own clock.
Outcome supervisedOnce(const WorkItem& task, const CodexWorkState& state, double seconds,
                       ContinuationConfiguration configuration = {}) {
    QueueEngineWorld world;
    world.clock.advance(seconds);
    world.world.chats[task.thread.key()] = state;
    WorkQueueSnapshot planted;
    // A Cursor task is not enrolled here, since codexChat would enroll it as a Codex chat; such a
    // task carries its own identity.
    if (!task.thread.isCursorTarget())
        planted.targets = {codexChat(world.queue, task.thread.key(), "/work")};
    planted.items = {task};
    world.queue.plant(planted);
    world.start(true, true, false);
    run(world.io, world.queueEngine->tick(configuration));
    // The task comes from the journal and the status from the engine, so a change that was never
    // written would not show in the task.
    return Outcome{world.queue.stored().items.at(0), run(world.io, world.queueEngine->snapshot(0)).status};
}

// A chat in `phase` whose messages show the assignment in each of the turns, the last of
// `latestTurn`.
CodexWorkState chatShowing(Phase phase, const std::vector<std::string>& turns,
                           std::optional<std::string> latestTurn, Date submitted) {
    CodexWorkState state = chatIn("chat-a", "/work", phase);
    for (const std::string& turn : turns)
        state.thread.messages.push_back({turn, std::string(assignment), submitted});
    // Set separately from the messages, so a case can name a latest turn that does not show the
    // assignment, or have no latest turn at all.
    state.thread.latestTurn = std::move(latestTurn);
    return state;
}

// Task 1 runs in chat-a on run 10, whose assignment was submitted 10 seconds ago; the chat has
// not shown it yet. Ticks run without a routing engine, so the running task fills the one slot
// and the tick ends after supervising it.
class SupervisionTest : public QueueEngineFixture {
public:
    // Must be declared before task, whose initializer reads it, and is taken before the
    // constructor moves the clock on.
    const Date submitted = clock.now();
    WorkItem task = [this] {
        WorkItem item = work::task(1, "chat-a", WorkState::running);
        WorkRun run = sentRun(10, "chat-a", ContinuationState::queued);
        run.delivery.submittedAt = submitted;
        // The turn the chat was on before the assignment. A chat still on turn-0 has not taken the
        // assignment up yet.
        run.delivery.baselineTurn = "turn-0";
        item.runs.push_back(run);
        return item;
    }();
    // Refers to the world's own entry, so a test can change the chat between two ticks and the
    // engine reads the change. Removing the entry would leave the reference dangling.
    CodexWorkState& chat = world.chats["chat-a"] = chatIn("chat-a", "/work", Phase::running);

    // Runs after the members are initialized, which is why the submission lies 10 seconds back,
    // well within the 60 seconds a turn has to appear.
    SupervisionTest() { clock.advance(10); }

    // The assignment appears in `turn`, which becomes the chat's latest turn.
    void takenUpIn(const std::string& turn) {
        // Both steps are needed: a turn that shows the assignment but is not the chat's latest
        // makes the run uncertain.
        chat.thread.messages.push_back({turn, std::string(assignment), submitted});
        chat.thread.latestTurn = turn;
    }

    // Copies the task into the journal, so changes to it must come before this call. Later changes
    // to chat still reach the engine.
    void begin() {
        WorkQueueSnapshot planted;
        planted.targets = {codexChat(queue, "chat-a", "/work")};
        planted.items = {task};
        queue.plant(planted);
        start(true, true, false);
    }
    void tick(ContinuationConfiguration configuration = {}) { run(io, queueEngine->tick(configuration)); }
    // Reads the journal and not the engine's memory, so a test sees only what was written.
    WorkItem stored() { return queue.stored().items.at(0); }
    std::string status() { return run(io, queueEngine->snapshot(0)).status; }
};

// Without a run there is no assignment to look for, so the tick neither reads the chat nor touches
// the task, even though it is marked as running.
TEST_F(SupervisionTest, aTaskWithoutRunsIsNotObserved) {
    task.runs.clear();
    begin();
    tick();
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(stored(), task);
}

// A failed read says nothing about the run, so the task stays exactly as it was and the queue
// reports no issue; the next tick can read the chat again.
TEST_F(SupervisionTest, aFailingChatReadOnlyShowsInTheStatus) {
    world.failures["chat-a"] = "Cursor runtime is unavailable";
    begin();
    tick();
    EXPECT_EQ(status(), "Reconciling active run: Cursor runtime is unavailable");
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).issue, std::nullopt);
    EXPECT_EQ(stored(), task);
}

TEST_F(SupervisionTest, aRunWithoutItsOneTurnInTheLatestPlaceBecomesUncertain) {
    struct Case {
        std::string name;
        double secondsSinceSubmission;
        std::vector<std::string> messageTurns; // turns that show the assignment
        std::optional<std::string> latestTurn;
        std::optional<std::string> detail; // nothing: the run is left as it is
    };
    // The minute is inclusive: at 59.9 seconds the run is left alone, at 60.0 it is uncertain. Two
    // matching turns are refused even when the later one is the latest, and a missing latest turn
    // counts as a replaced one.
    const std::vector<Case> cases{
        {"no turn yet", 59.9, {}, "turn-0", std::nullopt},
        {"no turn within the minute",
         60.0,
         {},
         "turn-0",
         "No matching desktop turn confirmed within 60 seconds"},
        {"two turns", 10, {"turn-1", "turn-2"}, "turn-2", "Several matching turns exist"},
        {"another turn is the latest",
         10,
         {"turn-1"},
         "turn-2",
         "Another turn replaced the assigned desktop run"},
        {"no latest turn", 10, {"turn-1"}, std::nullopt, "Another turn replaced the assigned desktop run"},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        // The chat is running in each case, so the results differ only through the turns and the
        // age of the submission.
        const Outcome outcome = supervisedOnce(
            task, chatShowing(Phase::running, current.messageTurns, current.latestTurn, submitted),
            current.secondsSinceSubmission);
        const WorkItem& after = outcome.task;
        if (!current.detail) {
            EXPECT_EQ(after, task);
            continue;
        }
        EXPECT_EQ(after.state, WorkState::needsReview);
        EXPECT_EQ(after.reason, "Outcome uncertain: " + *current.detail + ". No automatic replay.");
        EXPECT_EQ(after.runs.back().delivery.state, ContinuationState::uncertain);
        // An uncertain run may still be working in the chat, so the queue keeps it as the owner
        // instead of starting other work.
        EXPECT_EQ(outcome.status, "An uncertain run retains ownership and needs review");
    }
}

TEST_F(SupervisionTest, theMatchingTurnConfirmsTheRunOnceAndTheTaskWaitsForIt) {
    // A run loaded in this state counts as interrupted by a restart and comes back as uncertain
    // and up for review. Finding its turn therefore also has to bring the task back to running.
    task.runs.back().delivery.state = ContinuationState::dispatching;
    // Two messages of the one turn count as one.
    chat.thread.messages.push_back({"turn-1", std::string(assignment), submitted});
    takenUpIn("turn-1");
    begin();
    tick();
    const WorkItem after = stored();
    EXPECT_EQ(after.state, WorkState::running);
    EXPECT_EQ(after.reason, "Matching turn started; task completion is not yet established");
    EXPECT_EQ(after.runs.back().delivery.state, ContinuationState::resumed);
    EXPECT_EQ(after.runs.back().delivery.observedTurn, "turn-1");
    EXPECT_EQ(status(), "Waiting for the assigned turn to finish");

    // Comparing the bytes also catches a rewrite that would leave the task's fields the same.
    const std::string bytes = queue.bytes();
    tick();
    EXPECT_EQ(queue.bytes(), bytes) << "a confirmed run is not written again";
}

// The final report got there before the turn was seen. Once the turn confirms the run, the task
// goes straight on to validation and does not wait for the turn to finish.
TEST_F(SupervisionTest, aRunThatAlreadyReportedItsResultIsValidatedOnceItsTurnIsSeen) {
    WorkReport report;
    // Task 1, run 10 and chat-a match the fixture's run, so the report belongs to the run being
    // supervised.
    report.taskID = uuid(1);
    report.runID = uuid(10);
    report.thread = ConversationRef::fromKey("chat-a");
    report.sequence = 1;
    report.final = true;
    task.runs.back().report = report;
    task.runs.back().lastSequence = 1;
    takenUpIn("turn-1");
    begin();
    tick();
    EXPECT_EQ(stored().state, WorkState::validating);
}

TEST_F(SupervisionTest, anUncertainRunFoundInTheLatestTurnIsReconciledUnlessCancelled) {
    for (const bool cancelRequested : {false, true}) {
        SCOPED_TRACE(cancelRequested);
        // A copy for each pass, so the first pass cannot affect the second.
        WorkItem held = task;
        held.state = WorkState::needsReview;
        held.cancelRequested = cancelRequested;
        held.runs.back().delivery.state = ContinuationState::uncertain;
        const WorkItem after =
            supervisedOnce(held, chatShowing(Phase::running, {"turn-1"}, "turn-1", submitted), 10).task;
        // Both passes show the same matching turn. Without a cancel that settles the doubt and the
        // task runs again; with one it stays in review, since finding the turn does not show that
        // the work was stopped.
        EXPECT_EQ(after.state, cancelRequested ? WorkState::needsReview : WorkState::running);
        EXPECT_EQ(after.runs.back().delivery.state,
                  cancelRequested ? ContinuationState::uncertain : ContinuationState::resumed);
    }
}

// Losing the desktop does not release a task whose turn is already under way; only the status
// changes. The engine starts here without having been told that a desktop is available.
TEST_F(SupervisionTest, aDesktopTaskWhoseTurnRunsWithoutTheDesktopSaysSo) {
    task.requiresGUI = true;
    takenUpIn("turn-1");
    begin();
    tick();
    EXPECT_EQ(status(), "Desktop unavailable; retaining ownership until the active run is reconciled");
    run(io, queueEngine->setInteractive(true));
    // An unknown phase is no proof that the turn ended, so the tick goes on waiting and does not
    // send the task to review.
    chat.phase = Phase::unknown;
    tick();
    EXPECT_EQ(status(), "Waiting for the assigned turn to finish");
}

TEST_F(SupervisionTest, aTurnStoppedAtAUsageLimitHoldsTheTaskUntilTheResetHasPassed) {
    struct Case {
        std::string name;
        std::optional<AgentTargetIdentity> identity;
        std::optional<Date> resetsAt;
        std::string reason;
        // Seconds. With a known reset the retry falls 30 seconds after it; without one, the
        // configured 30 minutes give 30 * 60 = 1800 seconds from now.
        double retryAfterNow; // or after the reset, when there is one
    };
    const Date fourteen = Date::fromUnixSeconds(1'800'003'600);
    AgentTargetIdentity cursorChat;
    cursorChat.provider = AgentProvider::cursor;
    cursorChat.surface = AgentExecutionSurface::desktop;
    cursorChat.accountID = "cursor-account";
    cursorChat.conversationID = "00000000-0000-4000-8000-000000000033";
    cursorChat.owner = queueOwner();
    cursorChat.workspace = "/work";
    cursorChat.dataRoot = "/data";
    cursorChat.executable = "/usr/bin/cursor";
    const std::vector<Case> cases{
        {"reset known", std::nullopt, fourteen, "Codex hit its usage limit; checkpoint retained", 30},
        {"a Cursor chat", cursorChat, fourteen, "Cursor hit its usage limit; checkpoint retained", 30},
        {"reset unknown", std::nullopt, std::nullopt, "Codex hit its usage limit; checkpoint retained", 1800},
    };
    ContinuationConfiguration halfHourRetry;
    halfHourRetry.retryMinutes = 30;
    for (const Case& current : cases) {
        SCOPED_TRACE(current.name);
        WorkItem limited = task;
        limited.identity = current.identity;
        // The thread must carry the key of the identity; that key also tells supervisedOnce not to
        // enroll the chat as a Codex one.
        if (current.identity)
            limited.thread = ConversationRef::fromKey(current.identity->key());
        limited.runs.back().delivery.state = ContinuationState::resumed;
        CodexWorkState state = chatShowing(Phase::failed, {"turn-1"}, "turn-1", submitted);
        // Sets this case apart from an ordinary failure: a failed turn without a failure id goes
        // to the owner and is not retried.
        state.thread.failureID = "limit-1";
        state.thread.resetsAt = current.resetsAt;
        const WorkItem after = supervisedOnce(limited, state, 10, halfHourRetry).task;
        EXPECT_EQ(after.state, WorkState::waiting);
        EXPECT_EQ(after.reason, current.reason);
        EXPECT_EQ(after.retryAt, current.resetsAt.value_or(clock.now()).advanced(current.retryAfterNow));
        // The fixture's clock and the case's own clock both stand 10 seconds after the submission,
        // so the two times can be compared.
        EXPECT_EQ(after.runs.back().finishedAt, clock.now());
        // The limited run is closed and kept; the retry is only scheduled, not started within the
        // same tick.
        EXPECT_EQ(after.runs.size(), 1u);
    }
}

// None of these chats names a failure, so there is no reset to wait for. Even an idle chat goes to
// review, because a turn that ended without a report does not show that the task is done.
TEST_F(SupervisionTest, aTurnThatFailedOtherwiseOrStoppedGoesToTheOwner) {
    for (const Phase phase : {Phase::interrupted, Phase::idle, Phase::failed}) {
        SCOPED_TRACE(static_cast<int>(phase));
        WorkItem stopped = task;
        stopped.runs.back().delivery.state = ContinuationState::resumed;
        const WorkItem after =
            supervisedOnce(stopped, chatShowing(phase, {"turn-1"}, "turn-1", submitted), 10).task;
        EXPECT_EQ(after.state, WorkState::needsReview);
        EXPECT_EQ(after.reason, "Assigned turn failed or was interrupted; review before continuing");
    }
}

// The run names a handoff that nothing here can look up. Supervision must still confirm the turn
// and must not raise an issue over it.
TEST_F(SupervisionTest, aHandoffRunWithoutRoutingEngineIsSupervisedWithoutError) {
    task.runs.back().handoffID = uuid(44);
    takenUpIn("turn-1");
    begin();
    tick();
    EXPECT_EQ(stored().runs.back().delivery.state, ContinuationState::resumed);
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).issue, std::nullopt);
}

TEST_F(SupervisionTest, aCancelThatLandsWhileTheHandoffStartsKeepsTheTaskInReview) {
    // The run carries a handoff the routing engine accepted; its turn stopped at a usage limit.
    // The routing engine runs on a loop of its own, so the test decides when each of its answers
    // comes back.
    asio::io_context routingIo;
    // The engines go before the loop they run on.
    struct EnginesFirst {
        QueueEngineWorld& world;
        // Runs on each way out of the test, a failed ASSERT included. The engines are members of
        // the fixture and would otherwise outlive routingIo, which is local to the test.
        ~EnginesFirst() {
            world.queueEngine.reset();
            world.routing.reset();
        }
    } enginesFirst{*this};
    const std::filesystem::path routingJournal = routingFolder / "account-routing-v1.json";
    RoutingSnapshot routingState;
    routingState.accounts = {account(1)};
    // The handoff names run 10 and the run names handoff 44, so the two records agree and the
    // handoff can be started for that run.
    routingState.handoffs = {HandoffRecord{.id = uuid(44),
                                           .taskID = uuid(1),
                                           .sourceThread = ConversationRef::fromKey("chat-0"),
                                           .destinationThread = ConversationRef::fromKey("chat-a"),
                                           .accountID = uuid(1),
                                           .checkpoint = {},
                                           .date = clock.now(),
                                           .phase = HandoffPhase::accepted,
                                           .runID = uuid(10)}};
    // Saved before the routing engine is built on the same journal, so the engine begins with this
    // handoff already accepted.
    RoutingJournal(routingJournal, queueOwner()).save(routingState);
    routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(routingJournal, queueOwner()), std::nullopt,
        testing::borrowedFacilities(clock, idSource));
    task.runs.back().handoffID = uuid(44);
    task.runs.back().delivery.state = ContinuationState::resumed;
    takenUpIn("turn-1");
    chat.phase = Phase::failed;
    // Together with the failed phase this is a usage limit. Without the cancel the task would be
    // set to waiting with a retry time, and that is the result the cancel has to prevent.
    chat.thread.failureID = "limit-1";
    WorkQueueSnapshot planted;
    planted.targets = {codexChat(queue, "chat-a", "/work")};
    planted.items = {task};
    queue.plant(planted);
    start(true, true, true);
    // Drains the two loops in turn, because an answer from one can give the other new work. The
    // fixed number of rounds ends the helper even if one side never finishes.
    const auto settle = [&] {
        for (int round = 0; round < 20; ++round) {
            drain(io);
            drain(routingIo);
        }
    };

    // Suspends the tick at its chat read, so the cancel can be issued while supervision is already
    // under way.
    world.parked.insert("chat-a");
    const auto ticked = spawn(io, queueEngine->tick({}));
    settle();
    ASSERT_FALSE(ticked->done) << "supervision reads the chat";
    const auto cancelled = spawn(io, queueEngine->command(workQueueCommand::Cancel{uuid(1)}, {}));
    drain(io); // the cancel waits for its metric
    world.release("chat-a");
    drain(io); // supervision confirms the turn and waits for the handoff to start
    // The metric, asked for first, is recorded first: the cancel lands while the handoff waits.
    for (int step = 0; step < 50 && !cancelled->done; ++step) {
        // A loop that ran out of work stays stopped, and poll_one would then run nothing, so it is
        // restarted before each step.
        routingIo.restart();
        // One handler at a time, so the loop ends as soon as the cancel is done. Draining
        // routingIo here could also deliver the handoff's answer and lose the order under test.
        routingIo.poll_one();
        drain(io);
    }
    ASSERT_TRUE(cancelled->done);
    // Now the handoff's answer gets back to supervision, which resumes with a task that was
    // cancelled in the meantime.
    settle();
    ASSERT_TRUE(ticked->done);

    const WorkItem after = stored();
    EXPECT_EQ(after.state, WorkState::needsReview);
    EXPECT_EQ(after.reason,
              "Cancellation requested; confirm the desktop run stopped before releasing ownership");
    // A retry time would mean that supervision had overwritten the cancel with its own usage limit
    // result.
    EXPECT_EQ(after.retryAt, std::nullopt);
    // Forgets the reads of the first tick, so the check below counts only what the second one
    // does.
    world.calls.clear();
    const auto again = spawn(io, queueEngine->tick({}));
    settle();
    EXPECT_TRUE(again->done);
    EXPECT_TRUE(world.calls.empty()) << "neither supervised nor dispatched again";
    EXPECT_EQ(stored().state, WorkState::needsReview);
}

} // namespace
} // namespace corvane::testing::work::runSupervisionTests
