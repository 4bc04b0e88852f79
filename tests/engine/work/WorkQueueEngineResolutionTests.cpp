/*
 * Checks how owner commands end or release a task whose run may still be going: cancelling it,
 * resolving a hold, and approving a further dispatch of a bounded test. Most tests plant a
 * snapshot in the journal, start the engine on it, send commands and compare the stored tasks, and
 * in places the routing engine's count of manual interventions, with what is expected. Two tests
 * suspend a resolve halfway and let another command in, to prove that each decision rests on the
 * task as stored after the wait, not as it was when the command began.
 */
#include "domain/agent/ConversationRef.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineResolutionTests {
namespace {

using samples::uuid;

// A chat key that NativeSessionReference can parse, unlike the plain "chat-a" keys. Resolving a
// task in such a chat also needs the chat world to confirm that the session stopped.
const std::string nativeChat = "agent:codex:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
const std::string resolveRefused = "invalid: Check that the held desktop run stopped before resolving it";
const std::string phaseRefused = "invalid: The bounded phase changed, closed or has no confirmed stop";
const std::string cancelAwaitsStop =
    "Cancellation requested; confirm the desktop run stopped before releasing ownership";

// Fill planted, and any chat state in world, before calling begin: the engine loads the journal
// when it starts, so later changes to planted have no effect.
class ResolutionTest : public work::QueueEngineFixture {
public:
    WorkQueueSnapshot planted;

    void begin(bool withRouting = true) {
        queue.plant(planted);
        start(true, true, withRouting);
    }
    // Runs the command to its end and returns its failure text, so an empty string means it was
    // accepted.
    std::string command(WorkQueueCommand command) { return failureOf(io, queueEngine->command(command, {})); }
    // Reads the task back from the journal rather than from the engine, so a change held only in
    // memory would not pass. The id must be in the journal, because the search result is
    // dereferenced directly.
    WorkItem stored(unsigned id) {
        const WorkQueueSnapshot snapshot = queue.stored();
        return *std::ranges::find(snapshot.items, uuid(id), &WorkItem::id);
    }
    // Needs begin with routing, since the count comes from the routing engine's events. If the
    // snapshot carries no events, the count is 0.
    std::size_t manualInterventions() {
        const auto events = run(io, routing->snapshot()).events.value_or(std::vector<RoutingMetricEvent>{});
        return static_cast<std::size_t>(std::ranges::count(
            events, RoutingMetricEvent::Kind::manualIntervention, &RoutingMetricEvent::kind));
    }
};

// A task whose last run's send stands in `state`.
WorkItem sentTask(unsigned id, std::string thread, ContinuationState state,
                  WorkState taskState = WorkState::waiting) {
    // The run's id is ten times the task's, so task 1 has run uuid(10); tests that name a run rely
    // on this.
    WorkItem item = work::task(id, thread, taskState);
    // A native key brings its own product, which replaces the sample task's; for a plain key the
    // parse yields nothing and the sample's product stays.
    if (NativeSessionReference::parse(thread).has_value())
        item.product = NativeSessionReference::parse(thread)->product;
    item.runs.push_back(work::sentRun(10 * id, thread, state));
    return item;
}

// Cancel sets cancelRequested in either case, but the state depends on the last run's send. If a
// desktop run may still be active, the task goes to needsReview and keeps its ownership until the
// stop is confirmed; otherwise it is cancelled on the spot.
TEST_F(ResolutionTest, cancelsAtOnceOrHoldsATaskWhoseLastRunIsHeld) {
    struct Case {
        ContinuationState send;
        bool held;
    };
    const std::vector<Case> cases{
        {ContinuationState::dispatching, true}, {ContinuationState::queued, true},
        {ContinuationState::resumed, true},     {ContinuationState::uncertain, true},
        {ContinuationState::pending, false},    {ContinuationState::waiting, false},
        {ContinuationState::cancelled, false},  {ContinuationState::superseded, false},
    };
    // The ids follow the table's order, 1 to 8, and the counter is reset before the second loop so
    // that each case meets its own task again.
    unsigned id = 0;
    for (const Case& each : cases)
        planted.items.push_back(sentTask(++id, "chat-a", each.send));
    // Tasks 20 and 21 lie outside the table's ids: one has no run at all, the other is already
    // finished.
    planted.items.push_back(work::task(20, "chat-a"));
    planted.items.push_back(work::task(21, "chat-a", WorkState::completed));
    begin();
    id = 0;
    for (const Case& each : cases) {
        ASSERT_EQ(command(workQueueCommand::Cancel{uuid(++id)}), "");
        const WorkItem task = stored(id);
        EXPECT_TRUE(task.cancelRequested);
        EXPECT_EQ(task.state, each.held ? WorkState::needsReview : WorkState::cancelled) << id;
        EXPECT_EQ(task.reason, each.held ? cancelAwaitsStop : "Cancelled by owner") << id;
    }
    EXPECT_EQ(command(workQueueCommand::Cancel{uuid(20)}), "");
    EXPECT_EQ(stored(20).state, WorkState::cancelled) << "a task that never ran";
    // Taken after the last cancel that changes something, so the two that follow must leave the
    // journal identical byte for byte. Neither of them reports a failure.
    const std::string bytes = queue.bytes();
    EXPECT_EQ(command(workQueueCommand::Cancel{uuid(21)}), "");
    EXPECT_EQ(command(workQueueCommand::Cancel{uuid(99)}), "");
    EXPECT_EQ(queue.bytes(), bytes) << "finished and unknown tasks change nothing";
    // Eight table cases and task 20 make 9. The cancels of the finished and the unknown task
    // record no intervention.
    EXPECT_EQ(manualInterventions(), cases.size() + 1);
}

TEST(Resolution, cancelDecidesOnTheTaskAsStoredAfterItsWait) {
    // A resolve requeues the held task while the cancel records its metric: the cancel then finds
    // nothing held any more and cancels the task, instead of holding it for a run that stopped.
    asio::io_context routingIo;
    // The routing engine runs on routingIo, which is declared before the scene and so outlives it.
    // Draining scene.io alone therefore leaves a command waiting for its metric, and the test
    // decides when that wait ends.
    work::QueueEngineWorld scene;
    scene.routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(scene.routingFolder / "routing.json", work::queueOwner()),
        std::nullopt, testing::borrowedFacilities(scene.clock, scene.idSource));
    WorkQueueSnapshot planted;
    planted.items = {sentTask(1, "chat-a", ContinuationState::uncertain, WorkState::needsReview)};
    scene.queue.plant(planted);
    WorkQueueEngine& engine = scene.start();

    // The flags after the id say that the run has stopped and that the task should be queued again
    // rather than cancelled.
    const auto resolving =
        spawn(scene.io, engine.command(workQueueCommand::Resolve{uuid(1), true, true}, {}));
    drain(scene.io);
    const auto cancelling = spawn(scene.io, engine.command(workQueueCommand::Cancel{uuid(1)}, {}));
    drain(scene.io); // both wait for their metric, the resolve's first
    // Completes both metrics in the order they were asked for. The resolve then resumes first on
    // scene.io and requeues the task before the cancel looks at it.
    drain(routingIo);
    drain(scene.io);
    ASSERT_TRUE(resolving->done && cancelling->done);
    EXPECT_FALSE(resolving->error) << work::failureText(resolving->error);
    EXPECT_FALSE(cancelling->error) << work::failureText(cancelling->error);
    const WorkItem task = scene.queue.stored().items.at(0);
    EXPECT_EQ(task.state, WorkState::cancelled);
    // Had the cancel decided on the task it saw before waiting, the uncertain send would have led
    // to needsReview and the text that awaits a stop.
    EXPECT_EQ(task.reason, "Cancelled by owner");
}

// A resolve is accepted when the owner confirms the stop, the task is in needsReview and, for a
// native chat, the session is no longer running. The refusals come first, so that the intervention
// count of 0 covers them together.
TEST_F(ResolutionTest, resolvesAHeldTaskOnceItsRunStopped) {
    WorkItem held = sentTask(1, "chat-a", ContinuationState::uncertain, WorkState::needsReview);
    // These three fields get values that differ from a fresh task's, so that the checks after the
    // resolve can show they were reset.
    held.retryAt = clock.now().advanced(60);
    held.noProgressFollowups = 2;
    held.cancelRequested = true;
    planted.items = {held, sentTask(2, "chat-a", ContinuationState::uncertain, WorkState::needsReview),
                     sentTask(4, "chat-a", ContinuationState::resumed, WorkState::waiting),
                     sentTask(5, nativeChat, ContinuationState::resumed, WorkState::needsReview)};
    // The owner's confirmation is not enough for task 5 while its native session is listed as
    // running; the resolve then fails with the chat world's own message and the task stays held.
    world.runningNative.insert(nativeChat);
    begin();
    EXPECT_EQ(command(workQueueCommand::Resolve{uuid(1), false, true}), resolveRefused) << "not stopped";
    EXPECT_EQ(command(workQueueCommand::Resolve{uuid(4), true, true}), resolveRefused) << "not held";
    EXPECT_EQ(command(workQueueCommand::Resolve{uuid(9), true, true}), resolveRefused) << "unknown";
    EXPECT_EQ(command(workQueueCommand::Resolve{uuid(5), true, true}),
              work::ScriptedChatWorld::nativeStillRunning);
    EXPECT_EQ(stored(5).state, WorkState::needsReview);
    EXPECT_EQ(manualInterventions(), 0u);

    ASSERT_EQ(command(workQueueCommand::Resolve{uuid(1), true, true}), "");
    const WorkItem requeued = stored(1);
    EXPECT_EQ(requeued.state, WorkState::queued);
    EXPECT_EQ(requeued.reason, "Owner confirmed the previous run stopped; a new attempt may start");
    EXPECT_FALSE(requeued.retryAt);
    EXPECT_EQ(requeued.noProgressFollowups, 0);
    EXPECT_FALSE(requeued.cancelRequested);
    // The old send moves from uncertain to cancelled. Left uncertain, it would still count as a
    // held run and a later cancel would wait for a stop again.
    EXPECT_EQ(requeued.runs.back().delivery.state, ContinuationState::cancelled);
    // The same confirmation without the requeue flag ends the task instead.
    ASSERT_EQ(command(workQueueCommand::Resolve{uuid(2), true, false}), "");
    EXPECT_EQ(stored(2).state, WorkState::cancelled);
    EXPECT_EQ(stored(2).reason, "Owner confirmed the run stopped and cancelled the task");
    world.runningNative.clear();
    EXPECT_EQ(command(workQueueCommand::Resolve{uuid(5), true, true}), "");
    // The accepted resolves of tasks 1, 2 and 5 count one each; the four refused ones added
    // nothing.
    EXPECT_EQ(manualInterventions(), 3u);
}

// The resolve waits for the native chat's stop, and meanwhile a better report ends the hold.
// Acting on the earlier state would requeue a task that has already moved on to validating.
TEST_F(ResolutionTest, aResolveIsRefusedWhenTheHoldEndedWhileItsStopWasConfirmed) {
    WorkItem held = sentTask(1, nativeChat, ContinuationState::resumed, WorkState::needsReview);
    held.reason = "Missing or failing validation: make test";
    WorkRun& run = held.runs.back();
    run.delivery.observedTurn = "turn-1";
    WorkReport failing;
    failing.taskID = uuid(1);
    failing.runID = run.id;
    failing.thread = ConversationRef::fromKey(nativeChat);
    // Sequence 1 is also stored as the run's lastSequence, so the corrected report has to carry 2
    // to count as newer.
    failing.sequence = 1;
    failing.final = true;
    failing.checkpoint.completed = "Done";
    failing.checkpoint.workspaceRevision = "r1";
    failing.acceptedCriteria = {"Tests pass"};
    run.report = failing;
    run.lastSequence = 1;
    planted.items = {held};
    // Parking the chat suspends the resolve at its stop confirmation until release is called.
    world.parked.insert(nativeChat);
    begin();

    const auto resolving =
        spawn(io, queueEngine->command(workQueueCommand::Resolve{uuid(1), true, true}, {}));
    drain(io); // waits for the registry's stop confirmation
    WorkReport corrected = failing;
    corrected.sequence = 2;
    corrected.checks = {
        WorkCheckResult{.checkID = uuid(90), .passed = true, .evidence = "ok", .exitCode = 0}};
    ASSERT_EQ(command(workQueueCommand::Report{corrected}), "");
    // Taken after the report was journaled and before the resolve resumes, so any write by the
    // refused resolve would show.
    const std::string bytes = queue.bytes();
    world.release(nativeChat);
    drain(io);
    ASSERT_TRUE(resolving->done);
    EXPECT_EQ(work::failureText(resolving->error), resolveRefused);
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(stored(1).state, WorkState::validating);
}

// The planted test is open and has not expired, and the command names the planted task, bounds and
// run (10 * 1 = 10). Starting the engine closes the test, so the approval is refused and
// approvedDispatches stays at 1.
TEST_F(ResolutionTest, noBoundedPhaseIsApprovedAfterTheRestartClosedItsTest) {
    WorkItem item = sentTask(1, "chat-a", ContinuationState::resumed, WorkState::waiting);
    item.runs.back().delivery.observedTurn = "turn-1";
    item.runs.back().finishedAt = clock.now();
    item.checkpoint.emplace();
    item.checkpoint->completed = "Step one";
    item.dispatchBounds = WorkDispatchBounds{
        .id = uuid(50),
        .targets = {work::codexChat(queue, "chat-a", "/w"), work::codexChat(queue, "chat-b", "/w")},
        .approvedDispatches = 1,
        .expiresAt = clock.now().advanced(600)};
    planted.items = {item};
    begin(false);
    EXPECT_EQ(command(workQueueCommand::ApproveNextDispatch{uuid(1), uuid(50), uuid(10)}), phaseRefused);
    EXPECT_EQ(stored(1).dispatchBounds->approvedDispatches, 1);
}

} // namespace
} // namespace corvane::testing::workQueueEngineResolutionTests
