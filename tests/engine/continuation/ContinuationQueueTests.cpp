/*
 * Exercises how the continuation engine and the work queue divide conversations between them,
 * using a scripted queue that logs the calls it receives. Commands go through the engine, and the
 * tests then compare the queue's call log, the refusal text, the published actions and the journal
 * on disk. Whatever the engine must find at startup, such as journaled actions, a held queue or
 * chats already owned, has to be in place before start(), because start() builds the engine from
 * the journal and the queue pointer as they are then.
 */
#include "domain/text/Text.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <gmock/gmock.h>

namespace corvane::testing::continuationQueueTests {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const std::string chat = "019a0000-0000-7000-8000-00000000000a";
const std::string busy = "unavailable: Work queue is unavailable or another queue command is in progress";
const std::string reserved =
    "invalid: This chat is reserved by the work queue, or queue ownership is unavailable";

// The designation takes the text as given, so a test can enroll the same chat under a different
// spelling.
WorkerCommand enroll(std::string thread) {
    return workerCommand::Work{
        workQueueCommand::Enroll{.thread = ChatDesignation(std::move(thread)), .workspace = "/work/app"}};
}

class ContinuationQueueTest : public ContinuationEngineFixture {
public:
    // Only creates the queue; each test calls start() itself, so it can still script the queue or
    // drop it first.
    ContinuationQueueTest() { attachQueue(); }

    // Reads the journal back from disk rather than asking the engine, so it counts what was really
    // written. Callers compare the count before and after a command instead of relying on an
    // absolute number.
    std::size_t configurationRecords() const {
        const auto all = records();
        return static_cast<std::size_t>(
            std::ranges::count_if(all, [](const auto& record) { return record.configuration.has_value(); }));
    }
};

// The configuration with another codexHome is the one refused case, and it shows that the
// preflight is invalidated before the command is judged. Snapshot and Discover must not touch the
// queue at all.
TEST_F(ContinuationQueueTest, ConfigurationCommandsInvalidateThePreflightFirstEvenWhenRefused) {
    start();
    ContinuationConfiguration otherHome = initial();
    otherHome.codexHome += "-other";
    const std::pair<WorkerCommand, bool> cases[] = {
        {workerCommand::Configure{initial()}, true},
        {workerCommand::Configure{otherHome}, false},
        {workerCommand::Pause{true}, true},
        {workerCommand::PauseUntil{std::nullopt}, true},
        {workerCommand::Stop{}, true},
        {workerCommand::Resume{}, true},
    };
    for (const auto& [each, accepted] : cases) {
        // The log accumulates across commands, so without clearing it front() would still show the
        // first case's call.
        queue->calls.clear();
        EXPECT_EQ(refusal(each).empty(), accepted);
        ASSERT_FALSE(queue->calls.empty());
        EXPECT_EQ(queue->calls.front(), "invalidatePreflight");
    }
    queue->calls.clear();
    command(workerCommand::Snapshot{});
    command(workerCommand::Discover{});
    EXPECT_TRUE(queue->calls.empty());
}

// The order is preflight, billing verification, then the journal. A failure in the second step
// must leave both the journal and the published configuration as they were. The error is a plain
// runtime_error, so its text arrives without an "invalid:" or "unavailable:" prefix.
TEST_F(ContinuationQueueTest, AFailedBillingInvalidationLeavesTheConfigurationUnjournaled) {
    start();
    queue->billingFailure = std::make_exception_ptr(std::runtime_error("Work queue journal is read-only"));
    const std::size_t before = configurationRecords();
    ContinuationConfiguration next = initial();
    next.executable = "/opt/codex/bin/codex";
    EXPECT_EQ(refusal(workerCommand::Configure{next}), "Work queue journal is read-only");
    EXPECT_THAT(queue->calls, ElementsAre("invalidatePreflight", "invalidateBillingVerification"));
    EXPECT_EQ(configurationRecords(), before);
    EXPECT_EQ(snapshot().configuration, initial());
    EXPECT_TRUE(flags().recoveryRequested);

    // The same command now succeeds and adds exactly one record, so the earlier failure left
    // nothing behind that blocks a retry.
    queue->billingFailure = nullptr;
    EXPECT_EQ(command(workerCommand::Configure{next}).configuration.executable, next.executable);
    EXPECT_EQ(configurationRecords(), before + 1);
}

TEST_F(ContinuationQueueTest, OneQueueCommandAtATimeAndNoOwnerSendMeanwhile) {
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    // Parks the first enrollment inside the queue, which keeps the in-flight flag set while the
    // other commands are tried.
    queue->holdNextCommand();
    const auto first = spawn(io, engineCommand(*engine, enroll(chat)));
    drain(io);
    ASSERT_FALSE(first->done);
    EXPECT_TRUE(flags().queueCommandInFlight);
    // Uses a different chat, so the refusal comes from the command in flight and not from a clash
    // over the same conversation.
    EXPECT_EQ(refusal(enroll("019a0000-0000-7000-8000-00000000000b")), busy);
    EXPECT_EQ(refusal(workerCommand::Send{.thread = ChatDesignation(chat), .message = "Hello"}), reserved);
    // Queries do not look at the flag.
    EXPECT_EQ(refusal(workerCommand::WorkPage{1}), "");

    queue->releaseCommand();
    drain(io);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(flags().queueCommandInFlight);
    EXPECT_EQ(refusal(enroll("019a0000-0000-7000-8000-00000000000b")), "");
    // The held enrollment and the later retry make two; the one refused as busy never reached the
    // queue.
    EXPECT_EQ(queue->commands.size(), 2U);
}

TEST_F(ContinuationQueueTest, AFailedQueueCommandCancelsNothingAndClearsTheFlag) {
    journal().append(planned(1, chat));
    start();
    queue->commandFailure = std::make_exception_ptr(Refusal::invalid("The chat is no longer enrolled"));
    // Ownership is scripted to change although the command fails, so an engine that cancelled by
    // ownership alone, ignoring the error, would be caught here.
    queue->onCommand = [&](const WorkQueueCommand&) { queue->owned.insert(ConversationRef::fromKey(chat)); };
    EXPECT_EQ(refusal(enroll(chat)), "invalid: The chat is no longer enrolled");
    EXPECT_FALSE(flags().queueCommandInFlight);
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::pending);
}

// Actions 1 and 2 are unsent and belong to the chat, so they are cancelled. Action 3 was already
// submitted and action 4 belongs to another chat, so both keep their state.
TEST_F(ContinuationQueueTest, AnEnrolledChatLosesItsUnsentActionsBeforeTheAnswer) {
    journal().append(planned(1, chat));
    journal().append(planned(2, chat, ContinuationState::waiting, "f-2"));
    journal().append(submitted(3, chat, ContinuationState::resumed, 30));
    journal().append(planned(4, "019a0000-0000-7000-8000-00000000000b"));
    start();
    queue->page.status = "Work queue is on";
    queue->onCommand = [&](const WorkQueueCommand&) {
        queue->owned.insert(ConversationRef::fromKey(chat).equivalenceForm());
    };
    // Moves the time past the engine's start, so the date check proves the cancellation was
    // stamped when the command ran. Action 1, for example, was dated 999 seconds before the start.
    clock.advance(1);
    const WorkerSnapshot answer = command(enroll(chat));
    for (const unsigned n : {1U, 2U}) {
        const ContinuationAction action = published(uuid(n));
        EXPECT_EQ(action.state, ContinuationState::cancelled);
        EXPECT_EQ(action.reason, "Session enrolled in the work queue");
        EXPECT_EQ(action.date, clock.now());
    }
    EXPECT_EQ(published(uuid(3)).state, ContinuationState::resumed);
    EXPECT_EQ(published(uuid(4)).state, ContinuationState::pending);
    ASSERT_TRUE(answer.workQueue);
    EXPECT_EQ(answer.workQueue->status, "Work queue is on");
    // Ownership is read again only after the command has succeeded, and the page for the answer is
    // fetched last.
    EXPECT_THAT(queue->calls, ElementsAre("command", "ownedThreads", "recoverySources", "snapshot(0)"));
    // The queue now owns the chat: the owner can no longer send to it.
    EXPECT_EQ(refusal(workerCommand::Send{.thread = ChatDesignation(chat), .message = "Hello"}), reserved);
}

// A submission counts as open when it has a submission time, no finish time and a state of
// dispatching, queued or uncertain. Enrolling with the uppercase id shows that the chat is matched
// regardless of letter case.
TEST_F(ContinuationQueueTest, EnrollingIsRefusedWhileTheChatHasAnOpenSubmission) {
    const std::string upper = text::uppercased(chat);
    const std::string refusedText =
        "invalid: Reconcile this chat's existing Continue submission before enrolling it";
    struct Case {
        const char* name;
        ContinuationState state;
        bool submitted;
        bool finished;
        bool refused;
    };
    const Case cases[] = {
        {"interrupted send", ContinuationState::dispatching, true, false, true},
        {"queued", ContinuationState::queued, true, false, true},
        {"uncertain", ContinuationState::uncertain, true, false, true},
        {"queued and released", ContinuationState::queued, true, true, false},
        {"resumed", ContinuationState::resumed, true, false, false},
        {"queued without submission", ContinuationState::queued, false, false, false},
    };
    unsigned n = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case needs an empty journal; an open submission left by an earlier row would make
        // the later ones refuse too.
        std::filesystem::remove_all(paths.root());
        ContinuationAction action = planned(++n, chat, each.state);
        if (each.submitted)
            action.submittedAt = clock.now().advanced(-10);
        if (each.finished)
            action.executionFinishedAt = clock.now().advanced(-5);
        journal().append(action);
        start();
        // The queue object outlives each engine, so commands accepted in earlier cases would still
        // be listed.
        queue->commands.clear();
        EXPECT_EQ(refusal(enroll(upper)), each.refused ? refusedText : "");
        EXPECT_EQ(queue->commands.empty(), each.refused);
    }
}

TEST_F(ContinuationQueueTest, QueriesAnswerFromTheQueueAndNegativePagesCountFromZero) {
    start();
    queue->page.status = "Work queue is on";
    const WorkerSnapshot page = command(workerCommand::WorkPage{-3});
    EXPECT_EQ(flags().queuePage, 0);
    ASSERT_TRUE(page.workQueue);
    EXPECT_EQ(page.workQueue->offset, 0);
    command(workerCommand::WorkPage{20});
    EXPECT_EQ(flags().queuePage, 20);

    WorkItem task = samples::item(5, chat, WorkState::running);
    // The task has a single run, 6. Asking for task 5 with run 6 therefore matches, while run 8 is
    // refused as stale.
    task.runs.push_back(WorkRun{.id = uuid(6), .delivery = planned(7, chat)});
    queue->current = task;
    EXPECT_EQ(command(workerCommand::WorkCurrent{}).workAssignment, task);
    EXPECT_EQ(command(workerCommand::WorkAssigned{.taskID = uuid(5), .runID = uuid(6)}).workAssignment, task);
    EXPECT_EQ(refusal(workerCommand::WorkAssigned{.taskID = uuid(5), .runID = uuid(8)}),
              "invalid: Assignment is stale or does not match an active task/run");
    EXPECT_EQ(
        command(workerCommand::WorkHistory{.taskID = uuid(5), .runID = uuid(6), .offset = 0}).workHistory,
        task.runs);
    // The query's answer is not kept in the published state.
    EXPECT_EQ(snapshot().workAssignment, std::nullopt);
    EXPECT_EQ(snapshot().workHistory, std::nullopt);
}

TEST_F(ContinuationQueueTest, WithoutAQueueTheQueriesAnswerWithoutItsFields) {
    // Undoes the constructor's attachQueue(), so start() hands the engine a null queue.
    queue.reset();
    start();
    const WorkerSnapshot page = command(workerCommand::WorkPage{2});
    EXPECT_EQ(page.workQueue, std::nullopt);
    EXPECT_EQ(command(workerCommand::WorkCurrent{}).workAssignment, std::nullopt);
    EXPECT_EQ(command(workerCommand::WorkAssigned{.taskID = uuid(5), .runID = uuid(6)}).workAssignment,
              std::nullopt);
    EXPECT_EQ(
        command(workerCommand::WorkHistory{.taskID = uuid(5), .runID = uuid(6), .offset = 0}).workHistory,
        std::nullopt);
}

// The chat is not owned by anyone here; the issue reported at start is enough to refuse the
// owner's send and keep a failure from being armed.
TEST_F(ContinuationQueueTest, AQueueHeldAtStartRefusesSendsAndBlocksArming) {
    queue->issueAtStart = "Work queue held: The work queue journal has an incomplete record.";
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    EXPECT_EQ(refusal(workerCommand::Send{.thread = ChatDesignation(chat), .message = "Hello"}), reserved);
    CodexThreadState failed{.id = ConversationRef::fromKey(chat)};
    failed.failureID = "failure-1";
    failed.failedAt = clock.now();
    // Hands the failed state straight to the engine, so the outcome does not depend on a cycle
    // finding it.
    run(io, engine->armRecovery(failed));
    EXPECT_TRUE(actions().empty());
}

TEST_F(ContinuationQueueTest, LifecycleChangesReachTheQueue) {
    queue->initialOwned = {ConversationRef::fromKey(chat).equivalenceForm()};
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    EXPECT_EQ(refusal(workerCommand::Send{.thread = ChatDesignation(chat), .message = "Hello"}), reserved);
    run(io, engine->policyUpdate(true));
    run(io, engine->setWorkInteractive(true));
    run(io, engine->shutdown());
    // The log is never cleared in this test, so the exact match also shows that neither start()
    // nor the refused send logged a call. Shutdown reaches the queue as a preflight invalidation.
    EXPECT_THAT(queue->calls,
                ElementsAre("policyUpdate(true)", "setInteractive(true)", "invalidatePreflight"));
}

} // namespace
} // namespace corvane::testing::continuationQueueTests
