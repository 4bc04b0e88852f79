// The main road of continued work, cycle by cycle: a conversation stops at a usage limit, the
// cycle arms one "Continue.", hands it to Codex once the limit has reset (the intent journaled
// first), and confirms it from the conversation's next turn; an engine rebuilt between the intent
// and the outcome never sends it again.
#include "domain/core/DispatchMarker.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <gmock/gmock.h>

namespace corvane::testing::continuationMainRoadTests {
namespace {

using ::testing::IsEmpty;
using Stage = ScriptedChatWorld::Stage;

const std::string chat = "019a0000-0000-7000-8000-00000000000a";

class MainRoadTest : public ContinuationEngineFixture {
public:
    Date resetsAt = clock.now().advanced(3600);

    MainRoadTest() {
        CodexThreadState conversation{.id = ConversationRef::fromKey(chat)};
        conversation.workspace = "/work/app";
        conversation.phase = "failed";
        conversation.latestTurn = "t-1";
        conversation.messages = {
            CodexObservedMessage{"t-1", "Refactor the parser", clock.now().advanced(-900)}};
        conversation.failureID = "failure-1";
        conversation.failedAt = clock.now().advanced(-60);
        conversation.resetsAt = resetsAt;
        world.add(conversation);
    }

    CodexThreadState& conversation() { return *world.find(chat); }

    void begin(ContinuationEngine& on) { run(io, on.setWorkInteractive(true)); }
    void tick(ContinuationEngine& on) { run(io, on.tick()); }
    void tick() { tick(*engine); }

    // The journal's records of actions, in order.
    std::vector<ContinuationAction> recordedActions() const {
        std::vector<ContinuationAction> recorded;
        for (const ContinuationJournal::Record& record : records()) {
            if (record.action)
                recorded.push_back(*record.action);
        }
        return recorded;
    }
};

TEST_F(MainRoadTest, AUsageLimitIsContinuedOnceItHasResetAndConfirmedFromTheNextTurn) {
    start();
    begin(*engine);
    tick();
    const std::vector<ContinuationAction> armed = actions();
    ASSERT_EQ(armed.size(), 1U);
    EXPECT_EQ(armed.front().state, ContinuationState::pending);
    EXPECT_EQ(armed.front().message, "Continue.");
    EXPECT_EQ(armed.front().due, resetsAt.advanced(30));
    const std::string journaled = journalBytes();

    // Until the limit has reset and 30 seconds passed, the cycles change nothing.
    for (const double at : {-1800.0, 0.0, 29.0}) {
        clock.set(resetsAt.advanced(at));
        tick();
        EXPECT_EQ(journalBytes(), journaled) << at;
        EXPECT_EQ(actions(), armed) << at;
    }
    EXPECT_THAT(world.deliveries, IsEmpty());

    // The intent is on disk when the message is handed over.
    std::optional<ContinuationAction> onDiskAtSend;
    world.onQueue = [&](const std::string&, const std::string&) { onDiskAtSend = recordedActions().back(); };
    clock.set(resetsAt.advanced(30));
    tick();
    ASSERT_EQ(world.deliveries.size(), 1U);
    ASSERT_TRUE(onDiskAtSend);
    EXPECT_EQ(onDiskAtSend->id, armed.front().id);
    EXPECT_EQ(onDiskAtSend->state, ContinuationState::dispatching);
    EXPECT_EQ(onDiskAtSend->submittedAt, clock.now());
    EXPECT_EQ(onDiskAtSend->deliveryMessage, world.deliveries.front().message);
    EXPECT_EQ(published(armed.front().id).state, ContinuationState::queued);

    // Codex starts a turn with the message: the next cycle sees the receipt.
    clock.advance(5);
    conversation().messages.push_back(
        CodexObservedMessage{"t-2", world.deliveries.front().message, clock.now().advanced(-3)});
    conversation().latestTurn = "t-2";
    conversation().phase = "running";
    conversation().failureID.reset();
    tick();
    const ContinuationAction resumed = published(armed.front().id);
    EXPECT_EQ(resumed.state, ContinuationState::resumed);
    EXPECT_EQ(resumed.observedTurn, "t-2");
    EXPECT_EQ(world.deliveries.size(), 1U);
}

// The engine names what it makes from the source it is handed: the armed action, then its
// delivery attempt, whose id also marks the message Codex receives.
TEST_F(MainRoadTest, TheIdsOfACycleAreDrawnFromTheEnginesIdSource) {
    start();
    begin(*engine);
    tick();
    ASSERT_EQ(actions().size(), 1U);
    const Uuid armed = numberedUuid(firstDrawnId);
    EXPECT_EQ(actions().front().id, armed);

    clock.set(resetsAt.advanced(30));
    tick();
    const Uuid attempt = numberedUuid(firstDrawnId + 1);
    const ContinuationAction queued = published(armed);
    EXPECT_EQ(queued.state, ContinuationState::queued);
    EXPECT_EQ(queued.attemptID, attempt);
    ASSERT_EQ(world.deliveries.size(), 1U);
    EXPECT_EQ(world.deliveries.front().message, DispatchMarker::marked(attempt, "Continue."));
    EXPECT_EQ(recordedActions().back().attemptID, attempt);
}

TEST_F(MainRoadTest, AnEngineRebuiltBetweenTheIntentAndTheOutcomeNeverSendsAgain) {
    start();
    begin(*engine);
    tick();
    clock.set(resetsAt.advanced(30));
    world.holdNext(Stage::queue);
    const auto sending = spawn(io, engine->tick());
    drain(io);
    ASSERT_TRUE(world.waiting(Stage::queue));
    ASSERT_EQ(recordedActions().back().state, ContinuationState::dispatching);

    // A new run of the system finds the intent with no outcome.
    ContinuationEngine rebuilt(io.get_executor(), journal(), paths, initial(),
                               testing::borrowedFacilities(clock, idSource),
                               ContinuationPorts{.chats = testing::borrowed<ContinuationChats>(world)});
    begin(rebuilt);
    const std::vector<ContinuationAction> restored = run(io, rebuilt.snapshot()).actions;
    ASSERT_EQ(restored.size(), 1U);
    EXPECT_EQ(restored.front().state, ContinuationState::uncertain);
    for (int cycle = 0; cycle < 3; ++cycle) {
        clock.advance(120);
        tick(rebuilt);
        run(io, rebuilt.recover());
    }
    const std::vector<ContinuationAction> after = run(io, rebuilt.snapshot()).actions;
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after.front().state, ContinuationState::uncertain);
    EXPECT_THAT(world.deliveries, IsEmpty());

    // The first run's send, already under way, ends as it would have.
    world.release(Stage::queue);
    drain(io);
    ASSERT_TRUE(sending->done);
    EXPECT_EQ(world.deliveries.size(), 1U);
}

} // namespace
} // namespace corvane::testing::continuationMainRoadTests
