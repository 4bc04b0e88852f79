#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <gmock/gmock.h>

namespace corvane::testing::deliveryConfirmationTests {
namespace {

using Stage = ScriptedChatWorld::Stage;

const std::string chat = "019a0000-0000-7000-8000-00000000000a";
const std::string noTurn = "No matching turn confirmed within 60 seconds. This send will not be replayed.";
const std::string several = "Several matching messages exist; check the chat";

class DeliveryConfirmationTest : public ContinuationEngineFixture {
public:
    DeliveryConfirmationTest() {
        CodexThreadState conversation{.id = ConversationRef::fromKey(chat)};
        conversation.latestTurn = "t-1";
        conversation.workspace = "/work/app";
        conversation.messages = {CodexObservedMessage{"t-1", "Earlier", clock.now().advanced(-600)}};
        world.add(conversation);
    }

    CodexThreadState& conversation() { return *world.find(chat); }

    // A send of `message` whose intent was recorded `secondsAgo` seconds ago against the
    // conversation as it is now, accepted by Codex.
    ContinuationAction sent(unsigned n, double secondsAgo, std::string message = "Continue.") {
        ContinuationAction action = submitted(n, chat, ContinuationState::queued, secondsAgo);
        action.message = std::move(message);
        action.baselineTurn = conversation().latestTurn;
        std::vector<std::string> turns;
        for (const auto& seen : conversation().messages)
            turns.push_back(seen.turn);
        action.baselineMessageTurns = turns;
        return action;
    }

    // A user message in a new turn, started `secondsAgo` seconds ago.
    void arrives(std::string turn, std::string text, double secondsAgo) {
        conversation().messages.push_back(
            CodexObservedMessage{turn, std::move(text), clock.now().advanced(-secondsAgo)});
        conversation().latestTurn = turn;
    }

    void confirm(const Uuid& id) { run(io, engine->confirmDelivery(published(id))); }

    // Confirms the send of `id`, held at `stage`; the owner releases the send while it is held,
    // and `whileHeld` seconds pass before the stage goes on. Gives the action as the release left
    // it, once the confirmation has ended.
    ContinuationAction releasedWhileHeldAt(Stage stage, const Uuid& id, double whileHeld) {
        world.holdNext(stage);
        const auto confirming = spawn(io, engine->confirmDelivery(published(id)));
        drain(io);
        EXPECT_TRUE(world.waiting(stage));
        clock.advance(1);
        command(workerCommand::ResolveContinuation{.id = id, .stopped = true});
        const ContinuationAction released = published(id);
        clock.advance(whileHeld);
        world.release(stage);
        drain(io);
        EXPECT_TRUE(confirming->done);
        return released;
    }

    std::size_t lines() const { return records().size(); }
};

TEST_F(DeliveryConfirmationTest, OneMatchingMessageInANewTurnConfirmsTheSend) {
    journal().append(sent(1, 5));
    start();
    arrives("t-2", "Continue.", 4);
    confirm(uuid(1));
    const ContinuationAction resumed = published(uuid(1));
    EXPECT_EQ(resumed.state, ContinuationState::resumed);
    EXPECT_EQ(resumed.reason, "Matching message and started turn observed in the intended chat");
    EXPECT_EQ(resumed.observedTurn, "t-2");
    EXPECT_EQ(resumed.workspace, "/work/app");
    EXPECT_EQ(resumed.executionFinishedAt, std::nullopt); // the turn has not finished
    EXPECT_EQ(resumed.date, clock.now());

    // Once the turn is over, the send's execution is finished.
    conversation().phase = "completed";
    clock.advance(30);
    confirm(uuid(1));
    EXPECT_EQ(published(uuid(1)).executionFinishedAt, clock.now());
}

// The app that ran the turn may keep its conversation loaded, and so keep the user's own Codex
// from writing it: the conversation is unloaded once the turn is over, and only then is the send's
// execution finished, so that a finished send tells that the conversation is free.
TEST_F(DeliveryConfirmationTest, TheChatIsUnloadedOnceTheTurnIsOverBeforeTheSendIsFinished) {
    journal().append(sent(1, 5));
    start();
    arrives("t-2", "Continue.", 4);
    confirm(uuid(1));
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::resumed);
    EXPECT_THAT(world.unloaded, ::testing::IsEmpty()); // the turn runs

    conversation().phase = "completed";
    clock.advance(5);
    world.holdNext(Stage::unload);
    const auto confirming = spawn(io, engine->confirmDelivery(published(uuid(1))));
    drain(io);
    ASSERT_TRUE(world.waiting(Stage::unload));
    EXPECT_EQ(published(uuid(1)).executionFinishedAt, std::nullopt);
    world.release(Stage::unload);
    drain(io);
    ASSERT_TRUE(confirming->done);
    EXPECT_THAT(world.unloaded, ::testing::ElementsAre(chat));
    EXPECT_EQ(published(uuid(1)).executionFinishedAt, clock.now());
}

// A send whose turn is over by the time it is first confirmed is unloaded as it is confirmed; one
// that cannot be unloaded is finished all the same, the app letting go in its own time.
TEST_F(DeliveryConfirmationTest, ASendConfirmedAfterItsTurnIsUnloadedAndFinishedWhateverTheUnloadSays) {
    for (const bool unloadFails : {false, true}) {
        SCOPED_TRACE(unloadFails ? "the unload fails" : "the unload succeeds");
        const unsigned n = unloadFails ? 2 : 1;
        journal().append(sent(n, 30));
        start();
        world.unloaded.clear();
        world.unloadFailure =
            unloadFails ? std::make_exception_ptr(Refusal::unavailable("Codex status request timed out"))
                        : nullptr;
        arrives(unloadFails ? "t-3" : "t-2", "Continue.", 29);
        conversation().phase = "completed";
        confirm(uuid(n));
        const ContinuationAction resumed = published(uuid(n));
        EXPECT_EQ(resumed.state, ContinuationState::resumed);
        EXPECT_EQ(resumed.executionFinishedAt, clock.now());
        EXPECT_THAT(world.unloaded, ::testing::ElementsAre(chat));
        conversation().phase = "running";
        clock.advance(60);
    }
}

// The owner's word on the send while the conversation is unloaded stands.
TEST_F(DeliveryConfirmationTest, AReleaseMadeWhileTheChatIsUnloadedStands) {
    journal().append(sent(1, 30));
    start();
    arrives("t-2", "Continue.", 29);
    confirm(uuid(1));
    conversation().phase = "completed";
    const ContinuationAction released = releasedWhileHeldAt(Stage::unload, uuid(1), 1);
    EXPECT_EQ(published(uuid(1)), released);
}

TEST_F(DeliveryConfirmationTest, TheSameMessageSentTwiceMatchesEachSendToItsOwnCopy) {
    journal().append(sent(1, 50));
    arrives("t-2", "Continue.", 49);
    journal().append(sent(2, 20));
    arrives("t-3", "Continue.", 19);
    start();
    confirm(uuid(1));
    confirm(uuid(2));
    EXPECT_EQ(published(uuid(1)).observedTurn, "t-2");
    EXPECT_EQ(published(uuid(2)).observedTurn, "t-3");
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::resumed);
    EXPECT_EQ(published(uuid(2)).state, ContinuationState::resumed);
}

TEST_F(DeliveryConfirmationTest, NoReceiptMakesTheSendUncertainAfterSixtySecondsOnce) {
    journal().append(sent(1, 59));
    start();
    const std::size_t before = lines();
    confirm(uuid(1));
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::queued);

    clock.advance(1);
    confirm(uuid(1));
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::uncertain);
    EXPECT_EQ(published(uuid(1)).reason, noTurn);
    clock.advance(5);
    confirm(uuid(1));
    EXPECT_EQ(lines(), before + 1);

    // An uncertain send whose message shows up once later is confirmed after all.
    arrives("t-2", "Continue.", 63);
    confirm(uuid(1));
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::resumed);
}

TEST_F(DeliveryConfirmationTest, AReadErrorCountsOnlyOnceTheWindowHasPassed) {
    journal().append(sent(1, 10));
    start();
    world.readFailures[chat] = std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
    const std::size_t before = lines();
    confirm(uuid(1));
    EXPECT_EQ(lines(), before);
    clock.advance(51);
    confirm(uuid(1));
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::uncertain);
    EXPECT_EQ(published(uuid(1)).reason, "Cannot confirm delivery: Codex is unreachable");
    confirm(uuid(1));
    EXPECT_EQ(lines(), before + 1);
}

TEST_F(DeliveryConfirmationTest, SeveralMatchesAreRecordedOnceHoweverOftenTheyAreSeen) {
    journal().append(sent(1, 30));
    start();
    arrives("t-2", "Continue.", 29);
    arrives("t-3", "Continue.", 28);
    const std::size_t before = lines();
    for (int cycle = 0; cycle < 10; ++cycle) {
        clock.advance(5);
        confirm(uuid(1));
    }
    EXPECT_EQ(lines(), before + 1);
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::uncertain);
    EXPECT_EQ(published(uuid(1)).reason, several);
}

TEST_F(DeliveryConfirmationTest, AReleaseMadeWhileTheChatIsReadStands) {
    journal().append(sent(1, 30));
    start();
    arrives("t-2", "Continue.", 29);
    const ContinuationAction released = releasedWhileHeldAt(Stage::read, uuid(1), 0);
    EXPECT_EQ(published(uuid(1)), released);
    EXPECT_EQ(released.executionFinishedAt, clock.now());
}

TEST_F(DeliveryConfirmationTest, AResumedSendOvertakenByALaterOneFinishesWithoutARead) {
    ContinuationAction first = sent(1, 100);
    first.state = ContinuationState::resumed;
    first.observedTurn = "t-2";
    first.accountContextID = uuid(40);
    ContinuationAction later = sent(2, 50);
    later.state = ContinuationState::resumed;
    later.observedTurn = "t-3";
    later.accountContextID = uuid(40);
    journal().append(first);
    journal().append(later);
    start();
    confirm(uuid(1));
    EXPECT_TRUE(world.reads.empty());
    EXPECT_EQ(published(uuid(1)).executionFinishedAt, clock.now());
    EXPECT_EQ(published(uuid(2)).executionFinishedAt, std::nullopt);
}

} // namespace
} // namespace corvane::testing::deliveryConfirmationTests
