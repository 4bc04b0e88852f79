// The continuation engine with the real work queue engine attached: what each yields to the other.
#include "domain/json/Codec.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/support/QueuedContinuationHarness.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::queuedContinuationTests {
namespace {

using samples::uuid;

// One key serves both engines: the scripted conversation, the queue's target and the commands all
// name it, so the engines have to settle who handles the same chat.
const std::string chat = "019a0000-0000-7000-8000-00000000000a";

// A Codex conversation that stopped at a usage limit an hour before its reset, which the cycle
// arms a "Continue." for unless the queue owns or continues it.
class QueuedContinuationTest : public ::testing::Test, public QueuedContinuationHarness {
public:
    // The folder is created before its path is made canonical, and the result is kept, so the
    // conversation, the enrolled target and the Enroll command carry the identical string. The
    // parent folder belongs to a base class and is therefore ready when this initializer runs.
    const std::string workspace = [this] {
        std::filesystem::create_directories(folder / "app");
        return platform::canonicalPath((folder / "app").string());
    }();

    // Runs before the test body, so a test can still change the conversation or plant a journal
    // before start().
    QueuedContinuationTest() {
        CodexThreadState conversation{.id = ConversationRef::fromKey(chat)};
        conversation.workspace = workspace;
        conversation.phase = "failed";
        conversation.latestTurn = "t-1";
        conversation.messages = {
            CodexObservedMessage{"t-1", "Refactor the parser", clock.now().advanced(-900)}};
        conversation.failureID = "failure-1";
        conversation.failedAt = clock.now().advanced(-60);
        conversation.resetsAt = clock.now().advanced(3600);
        world.add(conversation);
    }

    // Writes past the engine straight to the journal, so it has to come before start(): the engine
    // takes the planted state up when it loads the journal.
    void plantQueue(const WorkQueueSnapshot& snapshot) const { queueJournal().save(snapshot); }

    WorkTarget enrolledChat() const {
        return WorkTarget{.thread = ConversationRef::fromKey(chat),
                          .name = std::nullopt,
                          .executable = "/usr/bin/codex",
                          .codexHome = codexHome,
                          .owner = queueOwner,
                          .workspace = workspace};
    }

    // An enabled queue with the chat enrolled and a Codex budget its gate accepts; the chat is
    // idle and the engines started.
    void startWithAnIdleEnrolledChat() {
        CodexThreadState& conversation = *world.find(chat);
        conversation.phase = "idle";
        // Without a failure there is nothing to recover, so whatever reaches the chat later comes
        // from the queue and not from a "Continue." The reset time goes too, since it belonged to
        // that failure.
        conversation.failureID.reset();
        conversation.failedAt.reset();
        conversation.resetsAt.reset();
        WorkQueueSnapshot enabled{.targets = {enrolledChat()}};
        enabled.configuration.enabled = true;
        enabled.configuration.observeOnly = false;
        enabled.configuration.subscriptionOnlyVerified = true;
        enabled.configuration.maximumUsedPercent = 80;
        plantQueue(enabled);
        start();
    }

    // Reads the stored journal rather than the engine's answer, so an assertion on it also proves
    // that the change was saved. at(0) throws when the journal holds no task, which fails the test
    // instead of reading past the end.
    WorkItem storedTask() const { return queueJournal().load().items.at(0); }

    // The final response of a turn that finished the task's run: a result block with a final
    // report that meets its criteria and passes its check, then the run's receipt.
    static std::string finalResponse(const WorkItem& task, const Uuid& runID) {
        // Task, run and thread must name the run that was dispatched. The run ID is a parameter
        // because it is fixed at uuid(10) for a planted run but read back from the journal for one
        // the engine dispatches itself.
        WorkReport result;
        result.taskID = task.id;
        result.runID = runID;
        result.thread = task.thread;
        result.sequence = 1;
        result.final = true;
        result.checkpoint.completed = "Fixed the build";
        result.checkpoint.workspaceRevision = "r2";
        result.acceptedCriteria = task.acceptanceCriteria;
        result.checks = {WorkCheckResult{
            .checkID = task.checks.at(0).id, .passed = true, .evidence = "ok", .exitCode = 0}};
        return "Done.\n[CORVANE-RESULT]\n" + json::encodeText(result) +
               "\n[/CORVANE-RESULT]\n[CORVANE-RUN:" + runID.text() + "]";
    }

    // A snapshot without an event list counts as zero, so the caller sees a failed expectation
    // rather than an access to an empty optional.
    std::int64_t validatedEvents() {
        const RoutingSnapshot routed = run(io, routing->snapshot());
        const auto events = routed.events.value_or(std::vector<RoutingMetricEvent>{});
        return std::ranges::count(events, RoutingMetricEvent::Kind::validated, &RoutingMetricEvent::kind);
    }

    // The assignment of task 1's run 10.
    const std::string assignment = "[CORVANE-DISPATCH:" + uuid(10).text() + "] Fix the build.";

    // Task 1, sent to the enrolled chat: its run's intent is journaled and the send accepted.
    WorkItem plantDispatchedTask() const {
        WorkItem sent = samples::item(1, chat, WorkState::running);
        ContinuationAction delivery = samples::action(chat);
        // The delivery, the run and the marker in the assignment all carry uuid(10), so the turn
        // that starts with that text can be tied to this run.
        delivery.id = uuid(10);
        delivery.message = assignment;
        delivery.state = ContinuationState::queued;
        delivery.submittedAt = clock.now();
        // t-1 is the chat's latest turn at the time of the send, so t-2, which the tests start
        // later, is a new turn and not the one that failed.
        delivery.baselineTurn = "t-1";
        sent.runs.push_back(WorkRun{.id = uuid(10), .delivery = delivery});
        plantQueue(WorkQueueSnapshot{.targets = {enrolledChat()}, .items = {sent}});
        return sent;
    }
};

TEST_F(QueuedContinuationTest, enrollingAChatCancelsItsUnsentContinuations) {
    start();
    cycle();
    ASSERT_EQ(actions().size(), 1u);
    ASSERT_EQ(actions().front().message, "Continue.");

    const WorkerSnapshot answer =
        command(workerCommand::Work{workQueueCommand::Enroll{ChatDesignation(chat), workspace}});
    // Cancelling keeps the action in the list with a new state, which is why the count stays at 1.
    // The answer to the command shows it already, with no cycle in between.
    ASSERT_EQ(answer.actions.size(), 1u);
    EXPECT_EQ(answer.actions.front().state, ContinuationState::cancelled);
    EXPECT_EQ(answer.actions.front().reason, "Session enrolled in the work queue");
    EXPECT_TRUE(run(io, queue->ownedThreads()).contains(ConversationRef::fromKey(chat)));
    ASSERT_TRUE(answer.workQueue);
    EXPECT_EQ(answer.workQueue->targets.size(), 1u);

    cycle();
    EXPECT_EQ(actions().size(), 1u) << "nothing is armed for a chat the queue owns";
}

TEST_F(QueuedContinuationTest, losingTheDesktopClosesTheQueuesOpenBoundedTest) {
    WorkTarget enrolled{.thread = ConversationRef::fromKey(chat),
                        .name = std::nullopt,
                        .executable = "/usr/bin/codex",
                        .codexHome = codexHome,
                        .owner = queueOwner,
                        .workspace = workspace};
    enrolled.accountContextID = uuid(70);
    plantQueue(WorkQueueSnapshot{.targets = {enrolled}});
    start();
    WorkItem tested = samples::item(1, chat);
    // The bounds name the same target value that was enrolled, including its account context, and
    // run out an hour ahead, so neither a foreign target nor expiry can be what closes them.
    tested.dispatchBounds = WorkDispatchBounds{.id = uuid(80),
                                               .targets = {enrolled},
                                               .approvedDispatches = 1,
                                               .expiresAt = clock.now().advanced(3600)};
    command(workerCommand::Work{workQueueCommand::Put{tested}});
    ASSERT_EQ(queueJournal().load().items.at(0).dispatchBounds->closedReason, std::nullopt);

    run(io, continuation->setWorkInteractive(false));
    EXPECT_EQ(queueJournal().load().items.at(0).dispatchBounds->closedReason,
              "Desktop became unavailable; review a new bounded test");
}

TEST_F(QueuedContinuationTest, aQueueHeldAtItsStartHoldsTheContinuationsToo) {
    // The task is for another chat, so the refusal further down cannot come from this chat being
    // enrolled; it has to come from the queue being held.
    plantQueue(WorkQueueSnapshot{.items = {samples::item(1, "019a0000-0000-7000-8000-00000000000b")}});
    const std::string bytes = queueJournalBytes();
    // Raised after the journal is written and before the start, so the engine meets a journal
    // saved under a different owner. The other order would leave both with the same owner.
    queueOwner += 1;
    start();
    ASSERT_TRUE(queue->startupIssue());

    EXPECT_EQ(refusal(workerCommand::Send{ChatDesignation(chat), "Please go on."}),
              "invalid: This chat is reserved by the work queue, or queue ownership is unavailable");
    cycle();
    cycle();
    EXPECT_TRUE(actions().empty()) << "nothing is armed";
    EXPECT_EQ(queueJournalBytes(), bytes);
}

TEST_F(QueuedContinuationTest, aFailureAQueueTaskContinuesIsNotArmedAgain) {
    // The task itself is for another chat; only its recovery source points at this one. That
    // separates a claim on a failure from ownership of the chat.
    WorkItem continuing = samples::item(1, "019a0000-0000-7000-8000-00000000000b");
    continuing.recoverySource =
        WorkRecoverySource{ConversationRef::fromKey(chat), "failure-1", std::nullopt, std::nullopt};
    plantQueue(WorkQueueSnapshot{.items = {continuing}});
    start();
    cycle();
    EXPECT_TRUE(actions().empty());
}

TEST_F(QueuedContinuationTest, aDispatchedTaskIsSupervisedByTheCyclesUntilItsResultIsAccepted) {
    const WorkItem sent = plantDispatchedTask();
    start();

    clock.advance(5);
    // The turn carries the exact text of the planted delivery, which links it to the run; the
    // cycle then moves the delivery from queued to resumed while the task stays running.
    world.startTurn(chat, "t-2", assignment, clock.now());
    cycle();
    WorkItem stored = queueJournal().load().items.at(0);
    EXPECT_EQ(stored.state, WorkState::running);
    EXPECT_EQ(stored.runs.back().delivery.state, ContinuationState::resumed);
    EXPECT_EQ(stored.runs.back().delivery.observedTurn, "t-2");
    ASSERT_TRUE(snapshot().workQueue);
    EXPECT_EQ(snapshot().workQueue->status, "Waiting for the assigned turn to finish");

    clock.advance(60);
    world.finishTurn(chat, finalResponse(sent, uuid(10)));
    cycle();
    stored = queueJournal().load().items.at(0);
    EXPECT_EQ(stored.state, WorkState::completed);
    EXPECT_EQ(stored.reason, "Matching turn finished and all declared evidence passed");
    EXPECT_EQ(validatedEvents(), 1);
    EXPECT_TRUE(world.deliveries.empty()) << "nothing was sent on the way";
    EXPECT_TRUE(actions().empty()) << "the continuation engine left the queue's chat alone";
}

TEST_F(QueuedContinuationTest, aTaskPutOnAnEnrolledChatIsDispatchedByTheCyclesAndCompletedByItsResult) {
    startWithAnIdleEnrolledChat();
    const WorkItem task = samples::item(1, chat);
    command(workerCommand::Work{workQueueCommand::Put{task}});
    std::optional<ContinuationAction> journaledAtSend;
    // Runs while the world takes the message, so it captures what the journal holds at that
    // moment. The optional stays empty if nothing is sent.
    world.onQueue = [&](const std::string&, const std::string&) {
        journaledAtSend = queueJournal().load().items.at(0).runs.back().delivery;
    };

    cycle();
    ASSERT_EQ(world.deliveries.size(), 1u);
    const std::string assigned = world.deliveries.front().message;
    ASSERT_TRUE(journaledAtSend) << "the run is on disk before the chat is given anything";
    EXPECT_EQ(journaledAtSend->state, ContinuationState::dispatching);
    EXPECT_EQ(journaledAtSend->message, assigned);
    WorkItem stored = storedTask();
    EXPECT_EQ(stored.state, WorkState::running);
    const Uuid runID = stored.runs.back().id;
    EXPECT_NE(assigned.find("[CORVANE-RUN:" + runID.text() + "]"), std::string::npos)
        << "the assignment names the receipt it expects";

    clock.advance(5);
    world.startTurn(chat, "t-2", assigned, clock.now());
    cycle();
    EXPECT_EQ(storedTask().runs.back().delivery.state, ContinuationState::resumed);

    clock.advance(60);
    world.finishTurn(chat, finalResponse(task, runID));
    cycle();
    stored = storedTask();
    EXPECT_EQ(stored.state, WorkState::completed);
    EXPECT_EQ(stored.reason, "Matching turn finished and all declared evidence passed");
    EXPECT_EQ(validatedEvents(), 1);
    EXPECT_EQ(world.deliveries.size(), 1u);
    EXPECT_TRUE(actions().empty()) << "the continuation engine left the queue's chat alone";
}

TEST_F(QueuedContinuationTest, aRestartBetweenTheIntentAndTheSendLeavesTheTaskInReviewAndSendsNothingTwice) {
    startWithAnIdleEnrolledChat();
    command(workerCommand::Work{workQueueCommand::Put{samples::item(1, chat)}});
    world.holdNext(ScriptedChatWorld::Stage::queue);
    // Spawned instead of run to the end, because the tick has to stay suspended at the send while
    // the journals are copied.
    const auto cycled = spawn(io, continuation->tick());
    drain(io);
    ASSERT_TRUE(world.waiting(ScriptedChatWorld::Stage::queue)) << "the send is about to go out";
    // The copy holds the intent but not the outcome, as a crash at this point would leave the
    // disk.
    const JournalCopy atTheSend = copyJournals();
    // Letting the first engine finish puts one delivery into the world that the copied journal
    // knows nothing of, so a resend after the restart would show as a second.
    world.release(ScriptedChatWorld::Stage::queue);
    drain(io);
    ASSERT_TRUE(cycled->done);
    ASSERT_EQ(world.deliveries.size(), 1u);

    restartFrom(atTheSend);
    WorkItem stored = storedTask();
    EXPECT_EQ(stored.state, WorkState::needsReview);
    EXPECT_EQ(stored.reason, "Corvane restarted during submission; reconcile before retrying");
    EXPECT_EQ(stored.runs.back().delivery.state, ContinuationState::uncertain);
    for (int round = 0; round < 3; ++round) {
        // Three rounds move the clock by 183 s in total, so a retry held back by a short delay
        // would have come due.
        clock.advance(61);
        cycle();
    }
    EXPECT_EQ(storedTask().state, WorkState::needsReview);
    EXPECT_EQ(world.deliveries.size(), 1u) << "an uncertain send is never repeated";
    EXPECT_TRUE(actions().empty());
}

TEST_F(QueuedContinuationTest, aDispatchedTurnStoppedAtAUsageLimitWaitsForTheResetWithoutAContinuation) {
    plantDispatchedTask();
    start();
    clock.advance(5);
    world.startTurn(chat, "t-2", assignment, clock.now());
    cycle();
    const Date resetsAt = clock.now().advanced(1800);
    world.failAtUsageLimit(chat, "failure-2", resetsAt, clock.now());
    cycle();

    const WorkItem stored = queueJournal().load().items.at(0);
    EXPECT_EQ(stored.state, WorkState::waiting);
    EXPECT_EQ(stored.reason, "Codex hit its usage limit; checkpoint retained");
    // The retry waits 30 s beyond the reset: with the reset 1800 s after the failure, it falls at
    // 1830 s.
    EXPECT_EQ(stored.retryAt, resetsAt.advanced(30));
    EXPECT_TRUE(actions().empty()) << "the queue continues its own chat";
}

} // namespace
} // namespace corvane::testing::queuedContinuationTests
