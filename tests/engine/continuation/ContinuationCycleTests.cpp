// The continuation cycle, step by step: a real journal, a manual clock, the scripted chat world
// behind scan, read and queue, and the scripted work queue where the queue matters.
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <functional>
#include <gmock/gmock.h>

namespace corvane::testing::continuationCycleTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Stage = ScriptedChatWorld::Stage;

// The helpers use the last character of a key: these chats get the workspaces /work/a to /work/c
// and the failures failure-a to failure-c. A new key needs a last character of its own, or two
// chats share a workspace and one can block the other.
const std::string chat = "019a0000-0000-7000-8000-00000000000a";
const std::string otherChat = "019a0000-0000-7000-8000-00000000000b";
const std::string thirdChat = "019a0000-0000-7000-8000-00000000000c";
const std::string discoveryUnavailable =
    "Discovery unavailable; existing submissions are reconciled independently";
const std::string recoveryReason = "Recovery requested; eligibility will be checked before retry";

// Builds the chat world that a cycle sees. The conversation helpers return a reference into that
// world, so a test can change a conversation in place, before or between ticks.
class CycleTest : public ContinuationEngineFixture {
public:
    // An idle, known conversation in a workspace of its own.
    CodexThreadState& idle(const std::string& id) {
        CodexThreadState conversation{.id = ConversationRef::fromKey(id)};
        conversation.workspace = "/work/" + id.substr(id.size() - 1);
        conversation.phase = "idle";
        conversation.latestTurn = "t-1";
        conversation.messages = {CodexObservedMessage{"t-1", "Earlier", clock.now().advanced(-600)}};
        return world.add(conversation);
    }

    // The conversation's latest turn stopped at a usage limit that resets at `resetsAt`.
    CodexThreadState& failing(CodexThreadState& conversation, Date resetsAt) {
        conversation.phase = "failed";
        // Derived from the key, failure-a for a key ending in a, so that a test can name the
        // failure in advance. The work queue test relies on this to match a recovery source.
        conversation.failureID = "failure-" + conversation.id.key().substr(conversation.id.key().size() - 1);
        conversation.failedAt = clock.now().advanced(-60);
        conversation.resetsAt = resetsAt;
        return conversation;
    }

    CodexThreadState& failed(const std::string& id, Date resetsAt) { return failing(idle(id), resetsAt); }

    // A world with no conversations and nothing asked yet.
    void emptyWorld() {
        // Needed where one test runs several cases in one fixture. The clock and the failures
        // scripted into the world are not reset here.
        world.chats.clear();
        world.reads.clear();
        world.deliveries.clear();
        world.scans = 0;
    }

    // Starts the engine on an interactive desktop.
    void begin() {
        start();
        run(io, engine->setWorkInteractive(true));
    }

    void tick() { run(io, engine->tick()); }

    // The reads of the conversation, counted over the world's reads so far.
    std::size_t readsOf(const std::string& id) const { return std::ranges::count(world.reads, id); }
};

TEST_F(CycleTest, ACycleThatMayNotRunReturnsAtOnceAndChangesNothing) {
    const struct {
        const char* name;
        std::function<void(CycleTest&)> arrange;
    } cases[] = {
        {"inactive", [](CycleTest& t) { run(t.io, t.engine->shutdown()); }},
        {"unwritable",
         [](CycleTest& t) {
             t.breakJournal();
             CodexThreadState conversation{.id = ConversationRef::fromKey(otherChat)};
             conversation.failureID = "failure-b";
             // A broken journal alone does not clear the writable flag; an append has to fail
             // first. Arming a conversation that has a failure id forces that append. An ASSERT
             // inside a lambda leaves the lambda alone, so the test body goes on even if it fails.
             EXPECT_ANY_THROW(run(t.io, t.engine->armRecovery(conversation)));
             ASSERT_FALSE(t.flags().writable);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(paths.continuationJournal());
        emptyWorld();
        idle(chat);
        // The queued send gives a running cycle something to read, so an empty read list later
        // shows that none ran. The flags and the snapshot are taken after arrange, which itself
        // changes them.
        journal().append(submitted(1, chat, ContinuationState::queued, 5));
        begin();
        each.arrange(*this);
        const ContinuationEngine::Flags before = flags();
        const WorkerSnapshot shown = snapshot();
        clock.advance(60);
        tick();
        run(io, engine->recover());
        EXPECT_EQ(flags().heartbeat, before.heartbeat);
        EXPECT_EQ(world.scans, 0);
        EXPECT_THAT(world.reads, IsEmpty());
        const WorkerSnapshot after = snapshot();
        EXPECT_EQ(after.connection, shown.connection);
        EXPECT_EQ(after.issue, shown.issue);
    }
}

TEST_F(CycleTest, TheFirstReconciliationTakesEverySendInFlightAndTheSecondOnlyTheSettlingOnes) {
    // The read counts follow the two reconciliations of one tick, before and after the dispatch
    // step. Queued and uncertain sends are still settling and are read in both, a resumed one
    // without an end time in the first alone, and a released or cancelled one in neither.
    const struct {
        const char* name;
        ContinuationState state;
        bool released;
        std::size_t reads;
    } cases[] = {
        {"queued", ContinuationState::queued, false, 2},
        {"uncertain", ContinuationState::uncertain, false, 2},
        {"resumed, its turn running", ContinuationState::resumed, false, 1},
        {"resumed, its turn over", ContinuationState::resumed, true, 0},
        {"cancelled", ContinuationState::cancelled, false, 0},
    };
    unsigned n = 0;
    for (const auto& each : cases) {
        const std::string id = "019a0000-0000-7000-8000-0000000001" + std::to_string(10 + n);
        // Running in all five cases, so the two resumed ones differ solely by the end time
        // recorded on the action. Keys end in 10 to 14 while actions count from 1, because n is
        // raised after the key is built; the second loop rebuilds the same keys.
        idle(id).phase = "running";
        ContinuationAction action = submitted(++n, id, each.state, 20);
        if (each.released)
            action.executionFinishedAt = clock.now().advanced(-10);
        journal().append(action);
    }
    begin();
    tick();
    n = 0;
    for (const auto& each : cases) {
        const std::string id = "019a0000-0000-7000-8000-0000000001" + std::to_string(10 + n++);
        EXPECT_EQ(readsOf(id), each.reads) << each.name;
    }
}

TEST_F(CycleTest, AnOverlappingTickOrRecoverReturnsWithoutWaitingForTheRunningCycle) {
    begin();
    // One full cycle first, so that no recovery request is open and the one seen later comes from
    // recover().
    tick();
    ASSERT_FALSE(flags().recoveryRequested);
    world.holdNext(Stage::scan);
    // Spawned, because run would wait for a cycle that is held in its scan. The hold has to be set
    // before the tick starts; drain then lets the work go on until it stands at that point.
    const auto first = spawn(io, engine->tick());
    drain(io);
    ASSERT_TRUE(world.waiting(Stage::scan));
    const Date started = flags().heartbeat;
    EXPECT_TRUE(flags().processing);

    clock.advance(5);
    const auto second = spawn(io, engine->tick());
    drain(io);
    EXPECT_TRUE(second->done);
    // Returns at once but leaves its request behind for a later cycle. The 5 seconds added to the
    // clock would show in the heartbeat if either overlapping call had begun a cycle of its own.
    const auto recovering = spawn(io, engine->recover());
    drain(io);
    EXPECT_TRUE(recovering->done);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(flags().heartbeat, started);
    EXPECT_TRUE(flags().recoveryRequested);

    world.release(Stage::scan);
    drain(io);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(flags().processing);
    // One scan from the opening tick and one from the held cycle; the overlapping calls added
    // none, not even after the release.
    EXPECT_EQ(world.scans, 2);
}

TEST_F(CycleTest, AnExpiredPauseIsLiftedAndTheSameCycleDiscoversArmsAndDispatches) {
    failed(chat, clock.now().advanced(-120));
    begin();
    // The tick at 30 seconds finds the pause in force; the tick at exactly 60 counts it as over,
    // so the end date itself no longer belongs to the pause. The usage limit reset 120 seconds
    // before the start, which makes the retry due within that same cycle.
    command(workerCommand::PauseUntil{clock.now().advanced(60)});

    clock.advance(30);
    tick();
    EXPECT_TRUE(snapshot().configuration.paused);
    EXPECT_EQ(world.scans, 0);

    clock.advance(30);
    tick();
    EXPECT_FALSE(snapshot().configuration.paused);
    EXPECT_EQ(snapshot().configuration.pauseUntil, std::nullopt);
    EXPECT_EQ(world.scans, 1);
    ASSERT_EQ(world.deliveries.size(), 1U);
    EXPECT_EQ(world.deliveries.front().thread, chat);

    // A pause without an end stays.
    command(workerCommand::Pause{true});
    clock.advance(3600);
    tick();
    EXPECT_TRUE(snapshot().configuration.paused);
    EXPECT_EQ(world.scans, 1);
}

TEST_F(CycleTest, PausedOrStoppedTheCycleReconcilesAndEnrolsButNeitherDiscoversNorDispatches) {
    // Stopped takes precedence over paused in the connection text: the second case sets both and
    // expects the stopped wording.
    const struct {
        const char* name;
        std::vector<WorkerCommand> commands;
        std::string connection;
    } cases[] = {
        {"paused", {workerCommand::Pause{true}}, "Background work is paused"},
        {"stopped and paused",
         {workerCommand::Pause{true}, workerCommand::Stop{}},
         "Background work is stopped"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(paths.continuationJournal());
        emptyWorld();
        idle(chat);
        idle(otherChat);
        idle(thirdChat);
        // One chat for each step under test: the first has a send to reconcile, the second a send
        // that an active cycle would dispatch, and the third belongs to the queue, so its send is
        // cancelled as enrolled.
        attachQueue().owned = {ConversationRef::fromKey(thirdChat)};
        journal().append(submitted(1, chat, ContinuationState::queued, 5));
        journal().append(planned(2, otherChat));
        journal().append(planned(3, thirdChat));
        begin();
        // The loop variable hides the fixture's command(), hence the this-> in the call.
        for (const WorkerCommand& command : each.commands)
            this->command(command);
        tick();

        const WorkerSnapshot after = snapshot();
        EXPECT_EQ(after.connection, each.connection);
        EXPECT_EQ(world.scans, 0);
        // One read, where an active cycle reads a queued send twice: the reconciliation after the
        // dispatch step does not happen here.
        EXPECT_EQ(readsOf(chat), 1U) << "the send in flight is reconciled";
        EXPECT_EQ(readsOf(otherChat), 0U) << "nothing is dispatched";
        EXPECT_THAT(world.deliveries, IsEmpty());
        EXPECT_EQ(published(uuid(2)).state, ContinuationState::pending);
        EXPECT_TRUE(std::ranges::count(queue->calls, "tick")) << "the work queue still ticks";
        const ContinuationAction enrolled = published(uuid(3));
        EXPECT_EQ(enrolled.state, ContinuationState::cancelled);
        EXPECT_EQ(enrolled.reason, "Session enrolled in the work queue");
        EXPECT_EQ(enrolled.date, clock.now());
    }
}

TEST_F(CycleTest, AFailedDiscoveryKeepsTheLastScanAndStillHandsDueActionsOver) {
    idle(chat);
    idle(otherChat).known = false;
    ContinuationAction send = planned(1, chat);
    // Due in 20 seconds, so the first tick leaves it alone and the second, 30 seconds on, takes
    // it.
    send.due = clock.now().advanced(20);
    journal().append(send);
    attachQueue();
    begin();
    tick();
    const WorkerSnapshot before = snapshot();
    ASSERT_EQ(before.chats->size(), 1U);
    EXPECT_EQ(queue->activityChats.size(), 2U) << "unknown conversations count as activity";

    world.scanFailure = std::make_exception_ptr(std::runtime_error("Codex sessions are unreadable"));
    clock.advance(30);
    tick();
    const WorkerSnapshot after = snapshot();
    EXPECT_EQ(after.connection, discoveryUnavailable);
    EXPECT_EQ(after.issue, "Codex sessions are unreadable");
    EXPECT_EQ(after.chats, before.chats);
    EXPECT_EQ(after.lastScan, before.lastScan);
    // After a failed scan the queue is not given an empty list, which would look as if no chat
    // were active. It gets a single entry whose known flag is false, while the published chats and
    // scan date stay as they were.
    ASSERT_EQ(queue->activityChats.size(), 1U);
    EXPECT_EQ(queue->activityChats.front().id.key(), "codex-status-unavailable");
    EXPECT_FALSE(queue->activityChats.front().known);
    // The due dispatch took the send and applied its own guards: nobody can vouch for the other
    // conversations now.
    EXPECT_EQ(readsOf(chat), 1U);
    EXPECT_THAT(world.deliveries, IsEmpty());
    EXPECT_EQ(published(uuid(1)).reason, "Another managed turn or chat owns this workspace");
}

TEST_F(CycleTest, WithAutomaticResumingOffTheScanIsPublishedAndDueSendsGoOutButNothingIsArmed) {
    failed(chat, clock.now().advanced(-120));
    idle(otherChat);
    journal().append(planned(1, otherChat));
    begin();
    // Copies the published configuration and changes one field, as Configure replaces the whole.
    // The failed chat's limit has already reset, so the switch is what keeps it from being armed;
    // the planned send answers no failure and still goes out.
    ContinuationConfiguration off = snapshot().configuration;
    off.enabled = false;
    command(workerCommand::Configure{off});
    clock.advance(5);
    tick();

    const WorkerSnapshot after = snapshot();
    EXPECT_EQ(after.chats->size(), 2U);
    EXPECT_EQ(after.lastScan, clock.now());
    EXPECT_EQ(after.connection, "Connected to Codex service");
    ASSERT_EQ(after.actions.size(), 1U) << "nothing armed";
    ASSERT_EQ(world.deliveries.size(), 1U);
    EXPECT_EQ(world.deliveries.front().thread, otherChat);
}

TEST_F(CycleTest, AFailedArmingStopsArmingButTheRecoveryPassAndReconciliationStillRun) {
    failed(chat, clock.now().advanced(600));
    idle(otherChat);
    journal().append(submitted(1, otherChat, ContinuationState::queued, 5));
    begin();
    // Broken after begin(), so the start still works and the write that fails is the arming of the
    // failed chat. This failure does not end the cycle, unlike one met while handing over a due
    // action.
    breakJournal();
    tick();

    const WorkerSnapshot after = snapshot();
    EXPECT_EQ(after.connection, "Waiting for Codex discovery; existing actions are checked separately");
    ASSERT_TRUE(after.issue);
    EXPECT_THAT(*after.issue, ::testing::Not(::testing::StartsWith("Continuation stopped")))
        << "the bare description replaces the journal's own issue";
    EXPECT_FALSE(flags().writable);
    EXPECT_FALSE(flags().recoveryRequested) << "the recovery pass ran";
    EXPECT_EQ(readsOf(otherChat), 2U) << "reconciled before and after the dispatch step";
    EXPECT_EQ(after.actions.size(), 1U);
}

TEST_F(CycleTest, ARecoveryRequestWaitsForADiscoveryThatSucceeds) {
    idle(chat);
    idle(otherChat);
    ContinuationAction held = planned(1, chat, ContinuationState::waiting);
    // Due a minute ago but with a retry time an hour ahead: the retry time holds it back until a
    // recovery clears it. The other action is not due for 10 minutes, so the recovery leaves its
    // retry time alone.
    held.due = clock.now().advanced(-60);
    held.retryAt = clock.now().advanced(3600);
    held.failures = 3;
    ContinuationAction later = planned(2, otherChat, ContinuationState::waiting);
    later.due = clock.now().advanced(600);
    later.retryAt = clock.now().advanced(3600);
    journal().append(held);
    journal().append(later);
    begin();
    world.scanFailure = std::make_exception_ptr(std::runtime_error("Codex sessions are unreadable"));
    tick();
    // The scan still fails at this point, so the request has to stay open and the retry time
    // untouched.
    run(io, engine->recover());
    EXPECT_TRUE(flags().recoveryRequested);
    EXPECT_EQ(published(uuid(1)).retryAt, held.retryAt);

    world.scanFailure = nullptr;
    clock.advance(5);
    tick();
    EXPECT_FALSE(flags().recoveryRequested);
    // The recovery record, then the same cycle's dispatch.
    std::optional<ContinuationAction> recovered;
    // The recovery has to be looked up in the journal, because the dispatch in the same cycle
    // records the action again and the published list shows that later state.
    for (const ContinuationJournal::Record& record : records()) {
        if (record.action && record.action->id == uuid(1) && record.action->reason == recoveryReason)
            recovered = record.action;
    }
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->retryAt, std::nullopt);
    EXPECT_EQ(recovered->failures, 0);
    EXPECT_EQ(recovered->date, clock.now());
    ASSERT_EQ(world.deliveries.size(), 1U);
    EXPECT_EQ(world.deliveries.front().thread, chat);
    EXPECT_EQ(published(uuid(2)).retryAt, later.retryAt) << "not due yet: its retry time stays";
}

TEST_F(CycleTest, ACommandThatAsksForRecoveryIsServedByTheNextCycle) {
    // Returns a function that reads the configuration when the case runs, not when the table is
    // built, so that it includes what before has set. change is captured by value because the
    // outer call has ended by then.
    const auto configured = [](std::function<void(ContinuationConfiguration&)> change) {
        return [change](CycleTest& t) {
            ContinuationConfiguration next = t.snapshot().configuration;
            change(next);
            return WorkerCommand{workerCommand::Configure{next}};
        };
    };
    const struct {
        const char* name;
        std::function<void(CycleTest&)> before; // sets the scene, served by a cycle
        std::function<WorkerCommand(CycleTest&)> command;
        bool requests;
    } cases[] = {
        {"resuming switched on",
         [&](CycleTest& t) { t.command(configured([](auto& c) { c.enabled = false; })(t)); },
         configured([](auto& c) { c.enabled = true; }), true},
        {"Cursor resuming switched on", nullptr, configured([](auto& c) { c.cursorRecoveryEnabled = true; }),
         true},
        {"another Codex program", nullptr, configured([](auto& c) { c.executable = "/opt/codex/bin/codex"; }),
         true},
        {"pause lifted", [](CycleTest& t) { t.command(workerCommand::Pause{true}); },
         [](CycleTest&) { return WorkerCommand{workerCommand::Pause{false}}; }, true},
        {"resumed", [](CycleTest& t) { t.command(workerCommand::Stop{}); },
         [](CycleTest&) { return WorkerCommand{workerCommand::Resume{}}; }, true},
        {"the same configuration", nullptr, configured([](auto&) {}), false},
        {"paused", nullptr, [](CycleTest&) { return WorkerCommand{workerCommand::Pause{true}}; }, false},
        {"stopped", nullptr, [](CycleTest&) { return WorkerCommand{workerCommand::Stop{}}; }, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::filesystem::remove(paths.continuationJournal());
        begin();
        // before runs twice. Resume lifts a pause or stop so that the tick can discover and serve
        // the open request; the second run then restores the scene that Resume undid. For the
        // lifted pause that means paused, resumed, served and paused again, after which
        // Pause{false} must raise the request anew. An empty function tests false and is skipped.
        if (each.before)
            each.before(*this);
        command(workerCommand::Resume{});
        tick();
        ASSERT_FALSE(flags().recoveryRequested);
        if (each.before)
            each.before(*this);
        command(each.command(*this));
        EXPECT_EQ(flags().recoveryRequested, each.requests);
    }
}

TEST_F(CycleTest, DueActionsAreHandedOverInListOrderAndAJournalFailureEndsTheCycle) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the first intent cannot be journaled" : "both handed over");
        std::filesystem::remove(paths.continuationJournal());
        std::filesystem::remove(folder / "journal-copy.jsonl");
        emptyWorld();
        idle(chat);
        idle(otherChat);
        idle(thirdChat);
        // Settling but released, so that it holds no place under the concurrency limit.
        ContinuationAction settling = submitted(1, thirdChat, ContinuationState::uncertain, 3600);
        settling.executionFinishedAt = clock.now().advanced(-60);
        journal().append(settling);
        journal().append(planned(2, otherChat)); // recorded before the next: listed after it
        journal().append(planned(3, chat));
        begin();
        // Breaking it after begin() lets the restore succeed, so the failure falls on the intent
        // that is written before the first hand-over.
        if (failing)
            breakJournal();
        tick();
        if (failing) {
            // Reconciled once, then the first dispatch fails: the second waits and the cycle ends
            // before the second reconciliation.
            EXPECT_THAT(world.reads, ElementsAre(thirdChat, chat));
            EXPECT_THAT(world.deliveries, IsEmpty());
            EXPECT_TRUE(snapshot().issue);
        } else {
            // The second send meets the concurrency limit that the first now occupies; then both
            // settling sends are reconciled again.
            ASSERT_EQ(world.reads.size(), 5U);
            // The five reads are the settling send, one check for each of the two due sends, then
            // the settling send and the send just made. The size check above keeps begin() + 3
            // within the vector.
            EXPECT_THAT(std::vector(world.reads.begin(), world.reads.begin() + 3),
                        ElementsAre(thirdChat, chat, otherChat));
            EXPECT_EQ(readsOf(thirdChat), 2U);
            ASSERT_EQ(world.deliveries.size(), 1U);
            EXPECT_EQ(world.deliveries.front().thread, chat);
            EXPECT_EQ(published(uuid(2)).reason, "Managed concurrency limit reached");
        }
    }
}

TEST_F(CycleTest, TheWorkQueueLearnsTheCycleBeforeItsTickAndIsReadAfterIt) {
    idle(chat);
    idle(otherChat).known = false;
    ScriptedWorkQueue& stand = attachQueue();
    stand.owned = {ConversationRef::fromKey(otherChat)};
    // The id that failing() gives this chat, so the source matches the failure set near the end of
    // the test.
    stand.sources = {WorkRecoverySource{.thread = ConversationRef::fromKey(chat),
                                        .failureID = "failure-a",
                                        .failedAt = {},
                                        .accountContextID = {}}};
    // Which submitted actions may still be running, by state and release.
    const struct {
        // possible marks an action whose turn may still run: 1 to 4 qualify, 5 was released, 6 was
        // cancelled and 7 superseded.
        unsigned n;
        ContinuationState state;
        bool released;
        bool possible;
    } submissions[] = {
        {1, ContinuationState::dispatching, false, true}, {2, ContinuationState::queued, false, true},
        {3, ContinuationState::resumed, false, true},     {4, ContinuationState::uncertain, false, true},
        {5, ContinuationState::resumed, true, false},     {6, ContinuationState::cancelled, false, false},
        {7, ContinuationState::superseded, false, false},
    };
    // Filled from the published list, not from the table, because the queue is given the actions
    // in list order.
    std::vector<Uuid> expected;
    // Submitted within the minute and their chat unreadable: the first reconciliation leaves them
    // as they are.
    world.readFailures[thirdChat] = std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
    for (const auto& each : submissions) {
        ContinuationAction action = submitted(each.n, thirdChat, each.state, 30);
        if (each.released)
            action.executionFinishedAt = clock.now().advanced(-60);
        journal().append(action);
    }
    journal().append(planned(8, thirdChat)); // never submitted
    begin();
    // The restore turned the dispatching intent uncertain; the published order is the list order.
    for (const ContinuationAction& action : actions()) {
        for (const auto& each : submissions) {
            if (action.id == uuid(each.n) && each.possible)
                expected.push_back(action.id);
        }
    }
    stand.calls.clear();
    tick();

    std::vector<std::string> order;
    // Keeps the calls whose order matters: the activity before the tick, so that the queue works
    // on current facts, and the three reads after it, so that they include what the tick changed.
    std::ranges::copy_if(stand.calls, std::back_inserter(order), [](const std::string& call) {
        return call == "setExternalActivity" || call == "tick" || call.starts_with("snapshot") ||
               call == "ownedThreads" || call == "recoverySources";
    });
    EXPECT_THAT(order,
                ElementsAre("setExternalActivity", "tick", "snapshot(0)", "ownedThreads", "recoverySources"));
    ASSERT_EQ(stand.activityChats.size(), 2U);
    std::vector<Uuid> possible;
    for (const ContinuationAction& action : stand.possibleContinuations)
        possible.push_back(action.id);
    EXPECT_EQ(possible, expected);
    EXPECT_TRUE(snapshot().workQueue);
    EXPECT_NE(published(uuid(8)).state, ContinuationState::cancelled) << "not a chat the queue owns";

    // Arming reads the owned chats and the recovery sources the queue just gave.
    failing(*world.find(chat), clock.now().advanced(-120));
    // Made known, so that its status no longer explains why it is skipped; being owned by the
    // queue does. The other chat is skipped because of its recovery source. Both limits have
    // already reset, so neither is skipped for a reset still to come.
    failing(*world.find(otherChat), clock.now().advanced(-120)).known = true;
    tick();
    for (const ContinuationAction& action : actions())
        EXPECT_TRUE(action.thread.key() == thirdChat) << "nothing armed for " << action.thread.key();
}

} // namespace
} // namespace corvane::testing::continuationCycleTests
