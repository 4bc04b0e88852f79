/*
 * Checks what one tick of the queue does: it supervises running tasks, then offers waiting ones
 * for dispatch while a slot is free, and leaves a status that explains the result. The fixture
 * plants a queue and a world of idle chats, starts the engine and ticks it by hand. Since
 * supervising or offering a task reads its chat, the recorded reads show which tasks were reached
 * and in what order. Further tests cover the gates before that point: overlapping ticks, an
 * unwritable journal, paused automation, a paused or disabled queue, and the slot limit.
 */
#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/routing/ManagedChatRecord.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/work/DispatchScene.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::work::workQueueTickTests {
namespace {

using samples::uuid;
using Phase = CodexWorkState::Phase;

constexpr std::string_view offOrPaused = "Work queue is off or paused";
constexpr std::string_view waitingSeeReason = "Waiting \u2014 see the affected task's reason";

// Pauses the automation as a whole, which is separate from the paused flag in the queue's own
// configuration.
ContinuationConfiguration pausedAutomation() {
    ContinuationConfiguration configuration;
    configuration.paused = true;
    return configuration;
}

TaskRouting priority(std::int64_t value) {
    TaskRouting routing;
    routing.priority = value;
    return routing;
}

WorkQueueConfiguration enabledQueue() {
    WorkQueueConfiguration configuration;
    configuration.enabled = true;
    return configuration;
}

// A queue whose tasks each work in their own chat ("chat-" and the task's number), every chat
// enrolled with a workspace of its own and idle, with the desktop available. Without a routing
// engine unless a test starts one.
class TickTest : public QueueEngineFixture {
public:
    // Enabled by default; a test that needs a paused or disabled queue changes this before begin.
    WorkQueueSnapshot planted{.configuration = enabledQueue()};

    static std::string chatOf(unsigned id) { return "chat-" + std::to_string(id); }

    // Returns a reference into planted.items for further setup. Use it before the next add,
    // because growing the vector may move the items.
    WorkItem& add(unsigned id, WorkState state = WorkState::queued) {
        const std::string chat = chatOf(id);
        planted.targets.push_back(codexChat(queue, chat, queue.directory(chat)));
        world.chats[chat] = chatIn(chat, queue.directory(chat), Phase::idle);
        WorkItem item = task(id, chat, state);
        item.title = "Task " + std::to_string(id);
        planted.items.push_back(item);
        return planted.items.back();
    }

    // Can be called again within a test: it plants the queue anew, overwriting what the earlier
    // engine saved, and starts another engine. Recorded calls remain in world until a test clears
    // them.
    WorkQueueEngine& begin(bool withRouting = false) {
        queue.plant(planted);
        WorkQueueEngine& engine = start(true, true, withRouting);
        run(io, engine.setInteractive(true));
        return engine;
    }
    void tick(ContinuationConfiguration configuration = {}) { run(io, queueEngine->tick(configuration)); }
    WorkQueueSnapshot page() { return run(io, queueEngine->snapshot(0)); }
    // An unknown id fails the test and yields a default item, so the checks that follow can still
    // run.
    WorkItem stored(unsigned id) {
        for (const WorkItem& item : queue.stored().items) {
            if (item.id == uuid(id))
                return item;
        }
        ADD_FAILURE() << "no task " << id;
        return {};
    }

    // The tasks whose chats were read, in the order of their first read: the tasks supervised or
    // offered to dispatch.
    std::vector<std::string> readChats() const {
        std::vector<std::string> chats;
        for (const std::string& call : world.calls) {
            // Cuts the five characters of "read " from the call, so "read chat-1" gives "chat-1".
            // Repeated reads are dropped and the first position is kept.
            if (call.starts_with("read ") && std::ranges::find(chats, call.substr(5)) == chats.end())
                chats.push_back(call.substr(5));
        }
        return chats;
    }
};

TEST_F(TickTest, aTickDuringASuspendedTickReturnsAtOnce) {
    add(1, WorkState::running).runs.push_back(sentRun(10, chatOf(1)));
    begin();
    // The first tick now stops at its read of chat-1 and stays suspended there until the release.
    world.parked.insert(chatOf(1));
    const auto first = spawn(io, queueEngine->tick({}));
    // Runs what is ready and returns; the parked tick cannot finish here.
    io.poll();
    ASSERT_FALSE(first->done);
    tick();
    // The second tick ended without a read of its own, so the one call is the first tick's.
    EXPECT_EQ(world.calls, std::vector<std::string>{"read chat-1"});
    world.release(chatOf(1));
    io.poll();
    EXPECT_TRUE(first->done);
    tick();
    EXPECT_EQ(world.calls.size(), 2u) << "the first tick ended and cleared its flag";
}

TEST_F(TickTest, aQueueThatCannotWriteIsNotTicked) {
    add(1, WorkState::running).runs.push_back(sentRun(10, chatOf(1)));
    queue.plant(planted);
    // Appends a line that is no valid record, so the engine starts with an issue and holds the
    // queue.
    std::ofstream(queue.journalPath, std::ios::app) << "not a record\n";
    start(true, true, false);
    const WorkQueueSnapshot before = page();
    ASSERT_TRUE(before.issue);
    // Paused automation would normally set the off-or-paused status. The page stays equal, so the
    // tick stops before even that step.
    tick(pausedAutomation());
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(world.calls.empty());
}

// Pausing automation also ends an open bounded test, and the queue reads no chat.
TEST_F(TickTest, heldAutomationClosesBoundedTestsOnEveryTickAndHoldsTheQueue) {
    add(1);
    // Keeps the target and the chat that add made but drops the task. An open test planted in the
    // journal would be closed by the start itself, so the task is put in afterwards through a
    // command.
    planted.items.clear();
    planted.targets.front().accountContextID = uuid(70);
    begin();
    WorkItem tested = task(1, chatOf(1));
    tested.title = "Task 1";
    tested.dispatchBounds = WorkDispatchBounds{.id = uuid(80),
                                               .targets = {planted.targets.front()},
                                               .approvedDispatches = 1,
                                               .expiresAt = clock.now().advanced(3600)};
    run(io, queueEngine->command(workQueueCommand::Put{tested}, {}));
    ASSERT_EQ(stored(1).dispatchBounds->closedReason, std::nullopt);
    // Forgets calls made so far, so the reads checked below belong to the tick.
    world.calls.clear();

    tick(pausedAutomation());
    EXPECT_EQ(stored(1).dispatchBounds->closedReason,
              "Automation paused or stopped; review a new bounded test");
    EXPECT_EQ(page().status, offOrPaused);
    EXPECT_TRUE(readChats().empty());
}

// Both halves have no tasks, so the enabled flag alone decides between the complete and the off
// status.
TEST_F(TickTest, anEmptyBacklogIsCompleteOnlyInAnEnabledQueue) {
    begin();
    tick();
    EXPECT_EQ(page().status, "Backlog complete \u2014 nothing queued");

    planted.configuration.enabled = false;
    begin();
    tick();
    EXPECT_EQ(page().status, offOrPaused);
}

// Tasks 1 and 3 are both supervised although they exceed one slot, because the limit restrains new
// dispatches and not runs under way. Queued task 2 is therefore not read.
TEST_F(TickTest, everyRunningTaskIsSupervisedInOrderAndTheStatusNamesTheLast) {
    add(1, WorkState::running).runs.push_back(sentRun(10, chatOf(1)));
    add(2);
    add(3, WorkState::running).runs.push_back(sentRun(30, chatOf(3)));
    begin();
    tick();
    EXPECT_EQ(readChats(), (std::vector<std::string>{"chat-1", "chat-3"})) << "nothing is dispatched";
    EXPECT_EQ(page().status, "Running: Task 3");
}

TEST_F(TickTest, aFailingSupervisionStopsTheTickWithItsIssue) {
    // The first task's run carries a handoff the routing engine does not know.
    WorkRun handedOver = sentRun(10, chatOf(1), ContinuationState::queued);
    handedOver.handoffID = uuid(44);
    handedOver.delivery.submittedAt = clock.now();
    // The chat shows a turn and a message dated with the submission, so supervising this run leads
    // on to its handoff, which fails.
    add(1, WorkState::running).runs.push_back(handedOver);
    world.chats[chatOf(1)].thread.messages.push_back({"turn-1", "The whole assignment.", clock.now()});
    world.chats[chatOf(1)].thread.latestTurn = "turn-1";
    add(2, WorkState::running).runs.push_back(sentRun(20, chatOf(2)));
    begin(true);
    tick();
    EXPECT_EQ(page().issue, "Unknown handoff");
    // Task 2 is running too, but the failure ends the tick before its turn. The status still names
    // the task that was being supervised.
    EXPECT_EQ(readChats(), std::vector<std::string>{"chat-1"});
    EXPECT_EQ(page().status, "Running: Task 1");
}

// Without a routing engine one piece of work at a time is allowed, and a task under review
// occupies that place even though it has no run.
TEST_F(TickTest, workInFlightFillsTheOneSlotWithoutARoutingEngine) {
    add(1, WorkState::needsReview);
    add(2);
    begin();
    tick();
    EXPECT_TRUE(readChats().empty()) << "a task under review is not supervised without runs";
    EXPECT_EQ(stored(2).state, WorkState::queued);
    EXPECT_EQ(page().status, "Needs review: Task 1") << "the gate writes no status";

    run(io, queueEngine->command(workQueueCommand::Cancel{uuid(1)}, {}));
    // Cancelling task 1 frees the slot, but a submitted continuation reported from outside the
    // queue takes it again, so task 2 still has to wait.
    ContinuationAction continuation = samples::action("elsewhere");
    continuation.submittedAt = clock.now();
    run(io, queueEngine->setExternalActivity({}, {continuation}));
    tick();
    EXPECT_EQ(stored(2).state, WorkState::queued) << "a possible continuation fills it too";
}

// Task 2 stays queued until the limit is raised to 2. The reads add up over both ticks, so chat-1
// comes first and chat-2 is the new one.
TEST_F(TickTest, theRoutingEnginesLimitAdmitsASecondTask) {
    add(1, WorkState::running).runs.push_back(sentRun(10, chatOf(1)));
    add(2);
    begin(true);
    tick();
    EXPECT_EQ(stored(2).state, WorkState::queued);

    run(io, routing->command(routingCommand::Configure{{.maximumConcurrentTasks = 2}}));
    tick();
    EXPECT_EQ(readChats(), (std::vector<std::string>{"chat-1", "chat-2"}));
    EXPECT_NE(stored(2).state, WorkState::queued) << "offered to dispatch";
}

// An ordinary task in a paused queue is not offered. The status then points to the affected task's
// reason, unlike the off-or-paused text of a disabled queue.
TEST_F(TickTest, aPausedQueueOffersOnlyItsAutomaticTasks) {
    add(1);
    planted.configuration.paused = true;
    begin();
    tick();
    EXPECT_TRUE(readChats().empty());
    EXPECT_EQ(page().status, waitingSeeReason);
}

// Task 2 gets through a disabled queue because its autoManaged flag, its project's policy and an
// enabled managed chat record agree on task, project and chat. Ordinary task 1 stays untouched.
TEST_F(TickTest, aDisabledQueueOffersTheAutoManagedTaskTheRoutingEngineAllows) {
    planted.configuration.enabled = false;
    add(1);
    WorkItem& managed = add(2);
    managed.autoManaged = true;
    managed.projectID = uuid(60);
    begin(true);
    run(io,
        routing->command(routingCommand::Project{ProjectRoutingPolicy{.id = uuid(60),
                                                                      .name = "Project",
                                                                      .workspace = queue.directory("chat-2"),
                                                                      .autoManageChats = true}}));
    run(io, routing->recordManagedChat(ManagedChatRecord{.id = "managed-2",
                                                         .projectID = uuid(60),
                                                         .accountID = uuid(70),
                                                         .thread = ConversationRef::fromKey(chatOf(2)),
                                                         .name = "Managed",
                                                         .taskID = uuid(2),
                                                         .enabled = true,
                                                         .observedAt = clock.now()}));
    tick();
    EXPECT_EQ(readChats(), std::vector<std::string>{"chat-2"});
    EXPECT_NE(page().status, offOrPaused);

    world.calls.clear();
    // The same tasks, planted again and started without routing. Nobody can allow the managed task
    // now, so the disabled queue offers nothing.
    begin(false);
    tick();
    EXPECT_TRUE(readChats().empty()) << "never without a routing engine";
    EXPECT_EQ(page().status, offOrPaused);
}

// Higher priority goes first and ties keep the backlog order. Task 1 has no routing and ranks as
// 0, between 5 and -1, so the order is 0, 2, 1, 3. Since each candidate is refused, the tick reads
// all four chats.
TEST_F(TickTest, candidatesAreOfferedByPriorityThenBacklogPosition) {
    add(0).routing = priority(5);
    add(1);
    add(2).routing = priority(5);
    add(3).routing = priority(-1);
    begin();
    tick();
    EXPECT_EQ(readChats(), (std::vector<std::string>{"chat-0", "chat-2", "chat-1", "chat-3"}));
    EXPECT_EQ(page().status, "Task 0: " + stored(0).reason)
        << "every candidate refused: the first waiting task";
}

// Task 1 is held by a retry time one second ahead. Task 2 has the same time but carries routing,
// and even priority 0 is enough to have it offered. Task 3 shows the boundary: a time equal to now
// has arrived.
TEST_F(TickTest, aRetryTimeAheadHoldsOnlyATaskWithoutRouting) {
    add(1).retryAt = clock.now().advanced(1);
    add(2).retryAt = clock.now().advanced(1);
    planted.items.back().routing = priority(0);
    add(3).retryAt = clock.now();
    begin();
    tick();
    EXPECT_EQ(readChats(), (std::vector<std::string>{"chat-2", "chat-3"}));
}

class TickDispatchTest : public ::testing::Test, public DispatchScene {};

// A refusal does not end the search, but a send does. Task 1 allows the command line surface alone
// and is turned down, task 2 is sent, and task 3 waits for a later tick.
TEST_F(TickDispatchTest, aRefusedCandidateIsFollowedByTheNextUntilOneIsSent) {
    WorkItem refused = task(1, "chat-a");
    refused.executionSurfaces = std::vector{AgentExecutionSurface::cli};
    begin({refused, task(2, "chat-a"), task(3, "chat-a")});
    run(io, queueEngine->tick(cycle));

    EXPECT_EQ(reason(1), "This task is approved for a different execution surface");
    EXPECT_EQ(stored(2).state, WorkState::running);
    EXPECT_EQ(submissions("chat-a"), 1u);
    EXPECT_EQ(stored(3).state, WorkState::queued) << "nothing is offered after the send";
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).status, "Task: " + stored(2).title)
        << "the dispatch's status stands: the tick writes none after a send";
}

// Guards against a tick that keeps a copy of the queue across its wait. Such a copy would still
// say unpaused, and the next full save would write it over the owner's pause.
TEST_F(TickTest, aPauseSavedWhileTheTickAsksTheRoutingEngineSurvivesAReload) {
    add(1);
    begin(true);
    WorkQueueConfiguration paused = enabledQueue();
    paused.paused = true;
    // The pause waits on the routing engine first, so it is saved while the tick waits there.
    const auto configured = spawn(io, queueEngine->command(workQueueCommand::Configure{paused}, {}));
    const auto ticked = spawn(io, queueEngine->tick({}));
    drain(io);
    ASSERT_TRUE(configured->done && ticked->done);
    ASSERT_FALSE(configured->error);
    EXPECT_TRUE(page().configuration.paused);

    run(io, queueEngine->invalidateBillingVerification()); // saves the whole queue
    // Starts from the journal as it stands. Calling begin here would plant the unpaused queue
    // again and prove nothing about the saved pause.
    start(true, true, true);
    EXPECT_TRUE(page().configuration.paused);
}

} // namespace
} // namespace corvane::testing::work::workQueueTickTests
