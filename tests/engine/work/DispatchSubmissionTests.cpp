/*
 * Covers the stretch of a dispatch from the opening of the chat to the recording of the send's
 * outcome. A test plants its tasks with begin, offers one through dispatchNext, and makes its
 * change or failure at one of two hooks: prepare, which runs while the chat opens, or
 * world.onDelivery, which runs during the send. To land a change while the engine is suspended, a
 * test parks the chat, drains the io context, makes the change and releases the chat. The outcome
 * is then read from the stored task, the handoff records and the number of submissions.
 */
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexObservedMessage.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "engine/work/WorkQueueStore.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/work/DispatchScene.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing::dispatchSubmissionTests {
namespace {

using samples::uuid;
using work::DispatchScene;
using work::HandoffScene;

const std::string& accepted = work::acceptedByCodex;
// One text serves each difference found after the opening, whether the chat itself changed or its
// workspace was taken elsewhere, so the reason alone does not tell which check refused.
const std::string changedWhileOpening = "Chat or workspace changed while opening; rechecking before starting";
// Given when the allowance reading is more than 60 seconds old, or more than one second ahead of
// the clock, by the time the run would be journaled.
const std::string usageExpired = "Usage expired during native handoff checks; refresh usage";

// A scene whose engine opens chats before it sends, running `whileOpening` meanwhile.
class SubmissionScene : public DispatchScene {
public:
    // How often the engine opened a chat, by thread.
    std::vector<std::string> opened;
    // Runs while the chat is being opened.
    std::function<void()> whileOpening;

    // The closure captures this, so the scene has to stay where it was built for as long as an
    // engine may call prepare.
    SubmissionScene() {
        // The coroutine keeps its own copies of the parameters, but it reaches this through the
        // closure, so the stored closure must outlive the coroutines it starts.
        prepare = [this](ConversationRef thread, ContinuationConfiguration) -> asio::awaitable<void> {
            // Recorded before the hook runs, so an opening counts even when the hook throws.
            opened.push_back(thread.key());
            if (whileOpening)
                whileOpening();
            // Makes the lambda a coroutine; without a co_ keyword in the body it would be an
            // ordinary function that returns no awaitable.
            co_return;
        };
    }

    // The item is in the waiting state so that it can be dispatched again, as a task with earlier
    // attempts would be.
    WorkItem taskWithRuns(std::size_t count) const {
        WorkItem item = work::task(1, "chat-a", WorkState::waiting);
        // With a count of 100 the runs are numbered 1000 to 1099, clear of the task's own number
        // 1.
        for (std::size_t n = 0; n < count; ++n)
            item.runs.push_back(work::sentRun(1000 + static_cast<unsigned>(n), "chat-a"));
        return item;
    }
};

// GoogleTest builds a new fixture for each test, so no journal, clock or hook is carried from one
// test to the next.
class QueueSubmissionTest : public ::testing::Test, public SubmissionScene {};

// The delivery hook runs inside the send, so whatever it finds in the journal was written before
// the assignment left. That order is what lets a restart recognise a send whose outcome it does
// not know.
TEST_F(QueueSubmissionTest, journalsTheRunWithItsDeliveryUnderWayBeforeItSendsTheAssignment) {
    world.chats["chat-a"].thread.latestTurn = "turn-2";
    // Three messages in two turns: the baseline below must list turn-2 once although two messages
    // belong to it.
    world.chats["chat-a"].thread.messages = {
        CodexObservedMessage{.turn = "turn-1", .text = "Hello", .startedAt = std::nullopt},
        CodexObservedMessage{.turn = "turn-2", .text = "More", .startedAt = std::nullopt},
        CodexObservedMessage{.turn = "turn-2", .text = "Again", .startedAt = std::nullopt}};
    std::optional<WorkItem> journaledAtSend;
    std::string sent;
    world.onDelivery = [&](const std::string&, const std::string& message) {
        sent = message;
        const WorkQueueSnapshot journaled = queue.journal().load(); // a reader of its own
        journaledAtSend = journaled.items.at(0);
    };
    begin({work::task(1, "chat-a")});
    EXPECT_TRUE(dispatch(1));
    // Fatal, because the optional is dereferenced below and stays empty if the delivery hook never
    // ran.
    ASSERT_TRUE(journaledAtSend);
    EXPECT_EQ(journaledAtSend->state, WorkState::running);
    EXPECT_EQ(journaledAtSend->reason, "Submission intent saved; sending to Codex");
    ASSERT_EQ(journaledAtSend->runs.size(), 1u);
    const WorkRun& intent = journaledAtSend->runs[0];
    const ContinuationAction& delivery = intent.delivery;
    EXPECT_EQ(delivery.state, ContinuationState::dispatching);
    EXPECT_EQ(delivery.reason, "Submission intent recorded before delivery");
    // The delivery points back to its run through attemptID, while its own id is a separate one.
    EXPECT_EQ(delivery.attemptID, intent.id);
    EXPECT_NE(delivery.id, intent.id);
    // The submission time is already set with the intent, before anything has been sent; an
    // attempt proven unsent has it cleared again.
    EXPECT_EQ(delivery.submittedAt, delivery.date);
    EXPECT_EQ(delivery.baselineTurn, "turn-2");
    std::vector<std::string> baseline = delivery.baselineMessageTurns.value_or(std::vector<std::string>{});
    // Sorted because the test only cares which turns are in the baseline, not in which order they
    // were stored.
    std::ranges::sort(baseline);
    EXPECT_EQ(baseline, (std::vector<std::string>{"turn-1", "turn-2"}));
    EXPECT_EQ(delivery.message, sent);
    EXPECT_TRUE(sent.starts_with("Corvane approved task: Fix the build\nTask ID: " + uuid(1).text()));
    // The message ends with the run's id, so the id must be fixed before the text is built, and
    // each attempt sends a different text.
    EXPECT_TRUE(sent.ends_with("[CORVANE-RUN:" + intent.id.text() + "].")) << "the run's own receipt";

    const WorkItem after = stored(1);
    EXPECT_EQ(after.reason, accepted);
    // The accepted send moves the same run from dispatching to queued; no second run is added.
    EXPECT_EQ(after.runs.at(0).delivery.state, ContinuationState::queued);
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).status, "Task: Fix the build");
}

TEST_F(QueueSubmissionTest, aRestartBetweenTheIntentAndTheOutcomeLeavesTheRunForReviewAndNeverSendsAgain) {
    world.onDelivery = [&](const std::string&, const std::string&) {
        // Opening another store on the journal in the middle of the send does what a restarted
        // process would do: it finds an intent without an outcome and turns it into a review.
        const WorkQueueStore restarted(queue.journal());
        const WorkItem& task = restarted.value().items.at(0);
        EXPECT_EQ(task.state, WorkState::needsReview);
        EXPECT_EQ(task.reason, "Corvane restarted during submission; reconcile before retrying");
        EXPECT_EQ(task.runs.at(0).delivery.state, ContinuationState::uncertain);
        queue.breakWrites(); // the first engine's process is gone: its outcome is never written
    };
    begin({work::task(1, "chat-a")});
    EXPECT_FALSE(dispatch(1)) << "the outcome could not be recorded";
    queue.mendWrites();
    // Delivery would now succeed, so the single submission counted at the end shows that the
    // engine did not try again.
    world.onDelivery = nullptr;
    start();
    // The restarted engine is told that the desktop is available, so the refusal below cannot be
    // blamed on a missing desktop.
    run(io, queueEngine->setInteractive(true));
    EXPECT_EQ(stored(1).state, WorkState::needsReview);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(submissions("chat-a"), 1u);
}

TEST_F(QueueSubmissionTest, theOpenedChatMustLookExactlyAsAdmitted) {
    struct Case {
        std::string name;
        // Takes the scene as a parameter because each case gets its own scene, built only inside
        // the loop.
        std::function<void(SubmissionScene&)> change;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"unchanged", [](SubmissionScene&) {}, accepted},
        {"a new message",
         [](SubmissionScene& s) {
             s.world.chats["chat-a"].thread.messages.push_back(
                 CodexObservedMessage{.turn = "t9", .text = "Hi", .startedAt = std::nullopt});
         },
         changedWhileOpening},
        {"a new turn", [](SubmissionScene& s) { s.world.chats["chat-a"].thread.latestTurn = "t9"; },
         changedWhileOpening},
        {"a final response", [](SubmissionScene& s) { s.world.chats["chat-a"].finalResponse = "Done."; },
         changedWhileOpening},
        {"another workspace",
         [](SubmissionScene& s) { s.world.chats["chat-a"].workspace = s.queue.directory("elsewhere"); },
         changedWhileOpening},
        {"now running",
         [](SubmissionScene& s) { s.world.chats["chat-a"].phase = CodexWorkState::Phase::running; },
         changedWhileOpening},
    };
    // Each case makes one change between admission and the second look at the chat. Only the
    // unchanged chat is sent the task.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SubmissionScene scene;
        scene.whileOpening = [&] { each.change(scene); };
        scene.begin({work::task(1, "chat-a")});
        EXPECT_EQ(scene.dispatch(1), each.reason == accepted);
        EXPECT_EQ(scene.reason(1), each.reason);
        // Exactly one opening even in the refused cases, which shows that the refusal came after
        // the opening and that the chat was not opened again.
        EXPECT_EQ(scene.opened, std::vector<std::string>{"chat-a"});
        EXPECT_EQ(scene.submissions("chat-a"), each.reason == accepted ? 1u : 0u);
    }
}

TEST_F(QueueSubmissionTest, aWorkspaceTakenWhileTheChatIsObservedAgainRefusesWithTheOpeningText) {
    // Parking the chat during the opening suspends the engine at its next read of chat-a, which is
    // the look it takes after the opening.
    whileOpening = [this] { world.parked.insert("chat-a"); };
    begin({work::task(1, "chat-a")});
    const auto dispatching = spawn(io, queueEngine->dispatchNext(stored(1), cycle));
    drain(io); // the second look at chat-a waits
    // An action of another chat, chat-c, in the same workspace claims that workspace while the
    // dispatch is suspended. Chat-a itself does not change.
    ContinuationAction elsewhere = samples::action("chat-c");
    elsewhere.workspace = workspace;
    run(io, queueEngine->setExternalActivity({}, {elsewhere}));
    world.release("chat-a");
    drain(io);
    // Fatal, since the value of a dispatch that has not finished says nothing.
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    EXPECT_EQ(reason(1), changedWhileOpening);
}

TEST_F(QueueSubmissionTest, anOpeningThatFailsLeavesTheTaskWaitingWithItsError) {
    // Replaces the closure set by the constructor, so opened stays empty in this test.
    prepare = [](ConversationRef, ContinuationConfiguration) -> asio::awaitable<void> {
        throw std::runtime_error("The chat window could not be found");
        // Never reached, but it makes the lambda a coroutine, so the exception surfaces when the
        // engine awaits the opening and not when it calls prepare.
        co_return;
    };
    begin({work::task(1, "chat-a")});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "The chat window could not be found");
}

// The limit on attempts is checked late: the chat is opened and read a second time before the task
// is refused. The two reads are the one at admission and the one after the opening.
TEST_F(QueueSubmissionTest, aTaskWithAHundredRunsIsOpenedAndThenRefused) {
    begin({taskWithRuns(100)});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Task reached 100 attempts; review its scope");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::ranges::count(world.calls, std::string("read chat-a")), 2) << "observed after the opening";
}

// The other side of the limit: 99 stored runs still leave room for one more, which makes 100.
TEST_F(QueueSubmissionTest, aTaskWithNinetyNineRunsIsSentItsHundredth) {
    begin({taskWithRuns(99)});
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(stored(1).runs.size(), 100u);
}

TEST(QueueSubmission, theAllowanceMayBeAMinuteOldOrASecondAheadWhenTheRunIsJournaled) {
    struct Case {
        double elapsed; // while the chat is opened
        bool sent;
    };
    // Both limits are inclusive. The reading is taken before the opening, so its age at the
    // journal step equals the elapsed time: 60.0 seconds passes and 60.5 does not.
    for (const Case& each : {Case{60.0, true}, Case{60.5, false}, Case{-1.0, true}, Case{-1.5, false}}) {
        SCOPED_TRACE(each.elapsed);
        SubmissionScene scene;
        // A negative value moves the clock back, which leaves the reading in the future: one
        // second ahead is accepted, one and a half is refused.
        scene.whileOpening = [&] { scene.clock.advance(each.elapsed); };
        scene.begin({work::task(1, "chat-a")});
        EXPECT_EQ(scene.dispatch(1), each.sent);
        EXPECT_EQ(scene.reason(1), each.sent ? accepted : usageExpired);
        EXPECT_EQ(scene.submissions("chat-a"), each.sent ? 1u : 0u);
    }
}

TEST_F(QueueSubmissionTest, losingTheDesktopWhileOpeningJournalsNothing) {
    whileOpening = [this] { world.parked.insert("chat-a"); };
    begin({work::task(1, "chat-a")});
    // Taken after begin, so the comparison at the end covers only what the dispatch writes. Equal
    // bytes mean that neither an intent nor a new reason was stored.
    const std::string journal = queue.bytes();
    const auto dispatching = spawn(io, queueEngine->dispatchNext(stored(1), cycle));
    drain(io);
    // Lands while the second look at chat-a is suspended, after the admission had already found
    // the desktop available.
    run(io, queueEngine->setInteractive(false));
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    EXPECT_EQ(queue.bytes(), journal);
    EXPECT_EQ(submissions("chat-a"), 0u);
}

TEST_F(QueueSubmissionTest, eachAttemptHasItsOwnRunAndDeliveryIDs) {
    world.onDelivery = [](const std::string&, const std::string&) {
        throw CodexQueueError::couldNotRun("no codex here");
    };
    begin({work::task(1, "chat-a")});
    // True although the send failed: the attempt was made and its outcome recorded. It does not
    // mean that the assignment arrived.
    EXPECT_TRUE(dispatch(1));
    world.onDelivery = nullptr;
    EXPECT_TRUE(dispatch(1));
    const WorkItem task = stored(1);
    ASSERT_EQ(task.runs.size(), 2u);
    // The set drops duplicates, so four entries prove that the two runs and their two deliveries
    // share no id.
    const std::set<Uuid> ids{task.runs[0].id, task.runs[0].delivery.id, task.runs[1].id,
                             task.runs[1].delivery.id};
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(task.runs[1].delivery.attemptID, task.runs[1].id);
}

// A handoff scene whose engine opens the destination before it sends, running `whileOpening`
// meanwhile.
class HandoffOpeningScene : public HandoffScene {
public:
    std::function<void()> whileOpening;

    HandoffOpeningScene() {
        prepare = [this](ConversationRef, ContinuationConfiguration) -> asio::awaitable<void> {
            if (whileOpening)
                whileOpening();
            co_return;
        };
    }

    // Returns an empty record when there is none, so a missing handoff shows as a failed count and
    // not as an access past the end. ASSERT_EQ cannot be used here, because it needs a function
    // that returns void.
    HandoffRecord onlyHandoff() {
        const std::vector<HandoffRecord> all = handoffs();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? HandoffRecord{} : all[0];
    }
};

class HandoffSubmissionTest : public ::testing::Test, public HandoffOpeningScene {};

// The source is asked whether it stopped before the destination is opened, and again right before
// the send. The hook changes the source between the two, so only the second check can notice it.
TEST(QueueHandoffSubmission, theSourceIsCheckedOnceMoreJustBeforeTheSend) {
    const std::string stopChanged = "Source stop changed before handoff submission";
    struct Case {
        std::string name;
        std::function<void(HandoffScene&)> whileOpening;
        std::string reason;
        // The newer turn is found by comparing turns, before the stop check is asked again, hence
        // 1. The other refusals come after the second query, hence 2.
        int stopQueries;
    };
    const std::vector<Case> cases{
        {"still stopped", [](HandoffScene&) {}, accepted, 2},
        {"a newer turn, asked nothing more",
         [](HandoffScene& s) { s.world.chats["chat-x"].thread.latestTurn = "turn-2"; },
         "Source turn changed before handoff submission", 1},
        {"idle after its submitted run, whatever the query says",
         [](HandoffScene& s) { s.world.chats["chat-x"].phase = CodexWorkState::Phase::idle; }, stopChanged,
         2},
        {"no longer shown stopped", [](HandoffScene& s) { s.stopVerdict = false; }, stopChanged, 2},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        HandoffOpeningScene scene;
        scene.whileOpening = [&] { each.whileOpening(scene); };
        // The run's delivery saw turn-1, the turn chat-x stopped on, so the first check passes in
        // each case.
        scene.begin({scene.submitted("turn-1")}, true);
        const bool sent = each.reason == accepted;
        EXPECT_EQ(scene.dispatch(1), sent);
        EXPECT_EQ(scene.reason(1), each.reason);
        EXPECT_EQ(scene.stopQueries, each.stopQueries);
        // A refusal gives the handoff up and adds no run: the task keeps its one earlier run,
        // while a successful send leaves it with two.
        EXPECT_EQ(scene.onlyHandoff().phase, sent ? HandoffPhase::accepted : HandoffPhase::abandoned);
        EXPECT_EQ(scene.submissions("chat-a"), sent ? 1u : 0u);
        EXPECT_EQ(scene.stored(1).runs.size(), sent ? 2u : 1u);
    }
}

TEST_F(HandoffSubmissionTest, aSourceThatNeverRanTheTaskMustStillBeEnrolledAtTheSend) {
    // Leaves chat-x out of the enrolled targets. The task has no earlier run there, so enrollment
    // is what the source is judged by, and the stop check is not asked at all.
    planted.targets = {chatA};
    world.chats["chat-x"].phase = CodexWorkState::Phase::idle;
    begin({routed(1, "chat-x")}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Source enrollment changed during handoff");
    EXPECT_EQ(stopQueries, 0);
    EXPECT_EQ(onlyHandoff().phase, HandoffPhase::abandoned);
}

TEST_F(HandoffSubmissionTest, aChangeWhileTheDestinationOpensGivesTheHandoffUp) {
    whileOpening = [this] { world.parked.insert("chat-a"); };
    begin({submitted("turn-1")}, true);
    const auto dispatching = spawn(io, queueEngine->dispatchNext(stored(1), cycle));
    drain(io);
    // Withdraws the preflight while the destination's second look is suspended; neither chat
    // changes.
    run(io, queueEngine->invalidatePreflight());
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    EXPECT_EQ(stored(1).runs.size(), 1u);
    const HandoffRecord handoff = onlyHandoff();
    EXPECT_EQ(handoff.phase, HandoffPhase::abandoned);
    // No run was journaled yet, so the abandoned handoff names none. A handoff given up after a
    // failed send does name its run.
    EXPECT_FALSE(handoff.runID);
}

TEST(QueueHandoffSubmission, aNativeSourceWithoutARegistryIsAskedThroughTheStopCheck) {
    HandoffScene scene;
    const std::string native = "agent:codex:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
    // The last planted target is the source chat-x; it is renamed to the native conversation
    // rather than added beside it.
    WorkTarget source = scene.planted.targets.back();
    source.thread = ConversationRef::fromKey(native);
    source.product = AgentProduct::codex;
    source.accountContextID = uuid(7); // the session's own account, which the router does not know
    scene.planted.targets.back() = source;
    // The native chat starts as a copy of chat-x, stopped on the same turn; its thread id must
    // then be changed to match its new key.
    scene.world.chats[native] = scene.world.chats["chat-x"];
    scene.world.chats[native].thread.id = ConversationRef::fromKey(native);
    // Replaces the scene's own stop check, so this closure has to count the queries itself.
    scene.sourceStop = [&](WorkTarget target, ContinuationConfiguration) -> asio::awaitable<bool> {
        EXPECT_EQ(target.thread.key(), native);
        ++scene.stopQueries;
        co_return true;
    };
    WorkItem task = scene.submitted("turn-1");
    // The task and the delivery of its last run must both name the native chat, or the run would
    // no longer belong to the source being handed off.
    task.thread = ConversationRef::fromKey(native);
    task.product = AgentProduct::codex;
    task.runs[0].delivery.thread = ConversationRef::fromKey(native);
    scene.begin({task}, true, /*withNative=*/false);
    EXPECT_TRUE(scene.dispatch(1));
    EXPECT_EQ(scene.stopQueries, 2);
    EXPECT_EQ(std::ranges::count(scene.world.calls, "native.sourceStopped " + native), 0);
}

TEST(QueueDeliveryOutcome, aSendThatProvablyNeverStartedWaitsAMinuteAndGivesTheHandoffUpWithTheRun) {
    HandoffScene scene;
    scene.world.onDelivery = [](const std::string&, const std::string&) {
        throw CodexQueueError::couldNotRun("codex: not found");
    };
    scene.begin({scene.submitted("turn-1")}, true);
    // Taken before the dispatch, and nothing here moves the clock, so the retry time can be
    // compared exactly: 60 seconds after the send.
    const Date sentAt = scene.clock.now();
    EXPECT_TRUE(scene.dispatch(1));
    const WorkItem task = scene.stored(1);
    EXPECT_EQ(task.state, WorkState::waiting);
    EXPECT_EQ(task.reason, "Proven unsent: Could not start codex: codex: not found");
    EXPECT_EQ(task.retryAt, sentAt.advanced(60));
    EXPECT_EQ(task.runs.back().delivery.state, ContinuationState::waiting);
    // Cleared because the send never started; an uncertain send is handled differently and goes to
    // review.
    EXPECT_FALSE(task.runs.back().delivery.submittedAt);
    const HandoffRecord handoff = scene.handoffs().at(0);
    EXPECT_EQ(handoff.phase, HandoffPhase::abandoned);
    // The run was journaled before the send, so the abandoned handoff keeps its id.
    EXPECT_EQ(handoff.runID, task.runs.back().id);
    EXPECT_EQ(run(scene.io, scene.queueEngine->snapshot(0)).status, "Task: Fix the build");
}

TEST(QueueDeliveryOutcome, aSendThatMayHaveArrivedIsLeftForReviewAndNeverReplayed) {
    struct Case {
        std::string name;
        // Throws the case's error itself, so that each case can use its own exception type.
        std::function<void()> fail;
        std::string text;
    };
    const std::vector<Case> cases{
        {"timed out", [] { throw CodexQueueError::timedOut(); }, ""},
        {"rejected", [] { throw CodexQueueError::rejected("queue is full"); }, "queue is full"},
        {"no such chat", [] { throw CodexQueueError::threadNotFound(); }, ""},
        {"another kind of error", [] { throw std::runtime_error("Cursor runtime is unavailable"); },
         "Cursor runtime is unavailable"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        HandoffScene scene;
        std::string description;
        scene.world.onDelivery = [&](const std::string&, const std::string&) {
            try {
                each.fail();
            } catch (const std::exception& error) {
                description = error.what();
                // A bare throw passes on the original exception with its type, which is what the
                // engine tells a proven unsent attempt from an uncertain one by.
                throw;
            }
        };
        scene.begin({scene.submitted("turn-1")}, true);
        EXPECT_TRUE(scene.dispatch(1));
        if (!each.text.empty()) {
            EXPECT_EQ(description, each.text);
        }
        const WorkItem task = scene.stored(1);
        EXPECT_EQ(task.state, WorkState::needsReview);
        EXPECT_EQ(task.reason, "Outcome uncertain: " + description + ". No automatic replay.");
        EXPECT_EQ(task.runs.back().delivery.state, ContinuationState::uncertain);
        const HandoffRecord handoff = scene.handoffs().at(0);
        EXPECT_EQ(handoff.phase, HandoffPhase::uncertain);
        EXPECT_EQ(handoff.runID, task.runs.back().id);
        EXPECT_EQ(run(scene.io, scene.queueEngine->snapshot(0)).status, "Task: Fix the build");
        // Sending works again from here on, so only the stored review state keeps the task from
        // being sent a second time.
        scene.world.onDelivery = nullptr;
        EXPECT_FALSE(scene.dispatch(1));
        EXPECT_EQ(scene.submissions("chat-a"), 1u) << "never sent again";
    }
}

TEST_F(HandoffSubmissionTest, aRefusedAcceptedTransitionIsAnUncertainOutcome) {
    // Parks the destination during the delivery, so the send stays pending after the assignment
    // was handed over.
    world.onDelivery = [this](const std::string& key, const std::string&) { world.parked.insert(key); };
    begin({submitted("turn-1")}, true);
    const auto dispatching = spawn(io, queueEngine->dispatchNext(stored(1), cycle));
    drain(io); // the send waits
    const Uuid runID = stored(1).runs.back().id;
    // Moves the handoff to uncertain behind the engine's back. When the send returns, the engine's
    // own step to accepted is refused, and the run ends as uncertain although the send itself did
    // not fail.
    run(io, routing->handoff(onlyHandoff().id, HandoffPhase::uncertain, runID));
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, true);
    EXPECT_EQ(reason(1), "Outcome uncertain: Stale or invalid handoff transition. No automatic replay.");
}

} // namespace
} // namespace corvane::testing::dispatchSubmissionTests
