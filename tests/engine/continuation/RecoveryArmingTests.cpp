/*
 * Drives the engine's recovery step directly: a test builds a conversation with a failed turn,
 * hands it to armRecovery and counts the actions that result. History is written to the journal
 * before start(), so the engine loads it as if from an earlier run, and claims by the work queue
 * come from a scripted queue attached before start(). The checks cover the content and due time of
 * an armed action, and what holds one back: an earlier action, a queue claim or the kind of chat.
 */
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <gmock/gmock.h>

namespace corvane::testing::recoveryArmingTests {
namespace {

const std::string chat = "019a0000-0000-7000-8000-00000000000a";

class RecoveryArmingTest : public ContinuationEngineFixture {
public:
    // A chat whose latest turn stopped at a usage limit a minute ago.
    CodexThreadState failed(std::string id = chat, std::string failureID = "failure-1") const {
        // No reset time is set here, so an action for this conversation falls back on the
        // configured retry delay unless the test adds one.
        CodexThreadState conversation{.id = ConversationRef::fromKey(id)};
        conversation.name = "Refactor";
        conversation.failureID = std::move(failureID);
        conversation.failedAt = clock.now().advanced(-60);
        conversation.workspace = "/work/app";
        conversation.accountContextID = uuid(40);
        conversation.latestTurn = "t-1";
        conversation.messages = {
            CodexObservedMessage{"t-1", "Refactor the parser", clock.now().advanced(-600)}};
        return conversation;
    }
    void arm(const CodexThreadState& conversation) { run(io, engine->armRecovery(conversation)); }
    // Counts actions whatever their state, including cancelled and resumed ones, so an unchanged
    // count means that nothing new was added, not that nothing is pending.
    std::size_t armed() { return actions().size(); }
};

TEST_F(RecoveryArmingTest, AFailedTurnGetsOnePendingContinueDueAfterTheReset) {
    start();
    CodexThreadState conversation = failed();
    conversation.resetsAt = clock.now().advanced(3600);
    arm(conversation);
    ASSERT_EQ(armed(), 1U);
    const ContinuationAction action = actions().front();
    EXPECT_EQ(action.thread.key(), chat);
    EXPECT_EQ(action.name, "Refactor");
    EXPECT_EQ(action.message, "Continue.");
    EXPECT_EQ(action.failureID, "failure-1");
    EXPECT_EQ(action.failedAt, conversation.failedAt);
    // The due time is the reset plus 30 s: 3600 + 30 = 3630.
    EXPECT_EQ(action.due, clock.now().advanced(3630));
    EXPECT_EQ(action.date, clock.now());
    EXPECT_EQ(action.state, ContinuationState::pending);
    EXPECT_EQ(action.reason, "Scheduled");
    EXPECT_EQ(action.workspace, "/work/app");
    EXPECT_EQ(action.accountContextID, uuid(40));
    EXPECT_EQ(action.submittedAt, std::nullopt);
    EXPECT_EQ(action.failures, 0);
    ASSERT_TRUE(records().back().action);
    EXPECT_EQ(*records().back().action, action);

    // Without a reset time the configured retry delay applies.
    ContinuationConfiguration configuration = snapshot().configuration;
    configuration.retryMinutes = 30;
    command(workerCommand::Configure{configuration});
    arm(failed("019a0000-0000-7000-8000-00000000000b"));
    // 30 minutes give 1800 s with no extra margin, and front() is now this second chat's action
    // although it was armed later.
    EXPECT_EQ(actions().front().due, clock.now().advanced(1800));
}

TEST_F(RecoveryArmingTest, AFailureIsArmedOnceWhateverBecameOfItsAction) {
    for (const ContinuationState state : {ContinuationState::pending, ContinuationState::resumed,
                                          ContinuationState::cancelled, ContinuationState::uncertain}) {
        SCOPED_TRACE(std::string(label(state)));
        std::filesystem::remove_all(paths.root());
        // The planted action carries the failure ID that failed() uses, so the count of 1 is that
        // action itself and the three calls add none.
        ContinuationAction earlier = planned(1, chat, state, "failure-1");
        if (state != ContinuationState::pending)
            earlier.submittedAt = clock.now().advanced(-30);
        journal().append(earlier);
        start();
        for (int cycle = 0; cycle < 3; ++cycle)
            arm(failed());
        EXPECT_EQ(armed(), 1U);
    }
}

TEST_F(RecoveryArmingTest, AnOpenRetryHoldsBackANewFailureOfTheSameChat) {
    journal().append(planned(1, chat, ContinuationState::waiting, "failure-0"));
    // The other chat's finished action only sets the baseline at 2. Cancelling the waiting one
    // frees its chat, and the total of 3 is then one cancelled, one resumed and one new action.
    journal().append(submitted(2, "019a0000-0000-7000-8000-00000000000b", ContinuationState::resumed, 10));
    start();
    arm(failed());
    EXPECT_EQ(armed(), 2U);
    command(workerCommand::Cancel{uuid(1)});
    arm(failed());
    EXPECT_EQ(armed(), 3U);
}

TEST_F(RecoveryArmingTest, ALegacyActionCoversFailuresLessThanASecondApart) {
    const CodexThreadState conversation = failed();
    for (const auto& [apart, covered] : {std::pair{0.999, true}, std::pair{1.0, false}}) {
        SCOPED_TRACE(apart);
        std::filesystem::remove_all(paths.root());
        // The failure IDs differ, so only the failure times can link the two. The limit is
        // exclusive: 0.999 s apart is covered, exactly 1 s is a separate failure.
        ContinuationAction legacy = planned(1, chat, ContinuationState::resumed, "legacy:1699999940");
        legacy.failedAt = conversation.failedAt->advanced(apart);
        journal().append(legacy);
        start();
        arm(conversation);
        EXPECT_EQ(armed(), covered ? 1U : 2U);
    }
}

TEST_F(RecoveryArmingTest, ChatsThatBelongElsewhereAreNotArmed) {
    const std::string cursorChat = "cursor:cli:abcd:00000000-0000-4000-8000-0000000000c1";
    const std::string nativeChat =
        "agent:codex:cli:00000000-0000-4000-8000-0000000000a1:00000000-0000-4000-8000-0000000000b1";
    ScriptedWorkQueue& work = attachQueue();
    work.initialOwned = {ConversationRef::fromKey("019a0000-0000-7000-8000-0000000000aa").equivalenceForm()};
    CodexThreadState continued = failed("019a0000-0000-7000-8000-0000000000bb", "failure-q");
    work.initialSources = {WorkRecoverySource{.thread = continued.id,
                                              .failureID = "failure-q",
                                              .failedAt = continued.failedAt,
                                              .accountContextID = std::nullopt}};
    start();

    CodexThreadState dispatched = failed("019a0000-0000-7000-8000-0000000000cc");
    // The marker sits in the message of the latest turn, which shows that the queue dispatched
    // that turn; hence latestTurn moves to t-2 as well.
    dispatched.messages.push_back(CodexObservedMessage{
        "t-2", "[CORVANE-DISPATCH:0A0A0A0A-0000-4000-8000-000000000001]\nCorvane approved task: Fix it",
        clock.now().advanced(-100)});
    dispatched.latestTurn = "t-2";
    CodexThreadState noFailure = failed("019a0000-0000-7000-8000-0000000000dd");
    noFailure.failureID.reset();
    for (const CodexThreadState& each : {failed("019a0000-0000-7000-8000-0000000000aa"), continued,
                                         dispatched, noFailure, failed(cursorChat), failed(nativeChat)}) {
        SCOPED_TRACE(each.id.key());
        arm(each);
        EXPECT_EQ(armed(), 0U);
    }

    // Cursor chats are armed once their own switch is on; native sessions never.
    ContinuationConfiguration configuration = snapshot().configuration;
    configuration.cursorRecoveryEnabled = true;
    command(workerCommand::Configure{configuration});
    arm(failed(nativeChat));
    EXPECT_EQ(armed(), 0U);
    arm(failed(cursorChat));
    EXPECT_EQ(armed(), 1U);
}

TEST_F(RecoveryArmingTest, NothingIsArmedWhileAQueueCommandRuns) {
    ScriptedWorkQueue& work = attachQueue();
    start();
    work.holdNextCommand();
    // The command enrolls a different chat, so the refusal to arm comes from the command being
    // under way and not from ownership. Spawning leaves it suspended while arm() runs.
    const auto enrolling = spawn(io, engine->command(workerCommand::Work{workQueueCommand::Enroll{
                                         .thread = ChatDesignation("other"), .workspace = "/w"}}));
    drain(io);
    arm(failed());
    EXPECT_EQ(armed(), 0U);
    work.releaseCommand();
    drain(io);
    ASSERT_TRUE(enrolling->done);
    // The same failure is armed now, so the earlier call left no record that would count it as
    // handled.
    arm(failed());
    EXPECT_EQ(armed(), 1U);
}

} // namespace
} // namespace corvane::testing::recoveryArmingTests
