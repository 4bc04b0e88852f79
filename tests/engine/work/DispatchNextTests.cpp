/*
 * Runs the queue engine's dispatch of single tasks against scripted chats, allowances, accounts
 * and routes, and checks what was sent, what was stored and which reason the task shows. A test
 * plants targets and tasks, calls begin() to start the engine on them, then calls dispatch() and
 * reads back reason(), stored() and submissions(). Passing true to begin() gives the queue the
 * routing engine, which the account, route and handoff tests need. Chats and hooks can still
 * change between dispatches, which is how the tests move a source or account midway. Tables build
 * a new scene for each row so that no state leaks between cases.
 */
#include "domain/routing/AccountAdmissionFailure.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/DispatchScene.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing::dispatchNextTests {
namespace {

using samples::uuid;

// Doubles as the success marker in the tables: a row whose reason equals this text expects a send,
// and any other text expects a refusal.
const std::string& accepted = work::acceptedByCodex;
const std::string chatChanged = "The selected app, chat or workspace changed; re-enroll the target";

using work::DispatchScene;
using work::HandoffScene;
using work::RoutedScene;

// Inheriting the scene lets test bodies use its fields directly. Tables can't use this fixture,
// because they need a new scene for each row.
class QueueDispatchTest : public ::testing::Test, public DispatchScene {};

TEST_F(QueueDispatchTest, sendsAQueuedTaskToItsOwnChatOnTheAllowanceItPublished) {
    begin({work::task(1, "chat-a")});
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(stored(1).state, WorkState::running);
    EXPECT_EQ(reason(1), accepted);
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).allowance, freshAllowance()) << "published";
    EXPECT_EQ(submissions("chat-a"), 1u);
}

// A row changes one circumstance of a chat that could otherwise take the task. A refusal has to
// leave the task waiting with its exact reason and nothing submitted. Failed and interrupted chats
// still accept work; a running one makes the task wait.
TEST(QueueDispatch, refusesWhatTheReceivingChatCannotTakeNow) {
    struct Case {
        std::string name;
        // Runs before begin() and gets the task by reference, so a row can alter the scene, the
        // task or both.
        std::function<void(DispatchScene&, WorkItem&)> arrange;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"chat no longer enrolled",
         [](DispatchScene& s, WorkItem& t) {
             // The chat exists and can be observed, but no target was planted for it, so
             // enrollment is what refuses the task.
             t.thread = ConversationRef::fromKey("chat-z");
             s.world.chats["chat-z"] = work::chatIn("chat-z", s.workspace);
         },
         "The chat is no longer enrolled"},
        {"another surface",
         [](DispatchScene&, WorkItem& t) { t.executionSurfaces = {AgentExecutionSurface::cli}; },
         "This task is approved for a different execution surface"},
        {"desktop locked", [](DispatchScene& s, WorkItem&) { s.interactive = false; },
         "Desktop unavailable; unlock the original account before starting work"},
        {"chat running",
         [](DispatchScene& s, WorkItem&) { s.world.chats["chat-a"].phase = CodexWorkState::Phase::running; },
         "Waiting for the selected chat to become known idle"},
        {"chat failed",
         [](DispatchScene& s, WorkItem&) { s.world.chats["chat-a"].phase = CodexWorkState::Phase::failed; },
         accepted},
        {"chat interrupted",
         [](DispatchScene& s, WorkItem&) {
             s.world.chats["chat-a"].phase = CodexWorkState::Phase::interrupted;
         },
         accepted},
        {"Codex home changed",
         [](DispatchScene& s, WorkItem&) { s.cycle.codexHome = s.queue.directory("new-home"); }, chatChanged},
        {"executable changed", [](DispatchScene& s, WorkItem&) { s.chatA.executable = "/opt/codex"; },
         chatChanged},
        {"relative workspace reported",
         [](DispatchScene& s, WorkItem&) {
             // This path leads to the same folder, yet a relative report isn't accepted as a match
             // for the enrolled absolute one.
             s.world.chats["chat-a"].workspace = std::filesystem::relative(s.workspace).string();
         },
         chatChanged},
        {"a UI task on a chat without GUI tools", [](DispatchScene&, WorkItem& t) { t.requiresGUI = true; },
         "UI task needs an active unlocked desktop and verified GUI tools for this chat"},
        {"a UI task on a command-line chat",
         [](DispatchScene& s, WorkItem& t) {
             // The identity is rebuilt on the command-line surface, and GUI tools are then marked
             // as qualified, so the surface is the only requirement left unmet.
             s.chatA.identity = AgentTargetIdentity::make(
                 AgentProvider::codex, AgentExecutionSurface::cli, "acct", "chat-a", work::queueOwner(),
                 s.workspace, s.queue.codexHome, "/usr/bin/codex", platform::canonicalPath);
             s.chatA.guiQualified = true;
             // The observed chat has to report the same identity, or the refusal could be about a
             // changed target instead.
             s.world.chats["chat-a"].thread.identity = s.chatA.identity;
             t.requiresGUI = true;
         },
         "UI task needs an active unlocked desktop and verified GUI tools for this chat"},
        {"a chat bound to an account, admitted on none",
         [](DispatchScene& s, WorkItem&) { s.chatA.accountContextID = uuid(70); },
         "Reserved chat account changed; reconcile ownership before dispatch"},
        {"another task working in the workspace",
         [](DispatchScene& s, WorkItem&) {
             // Both chats share one workspace and task 2 is already running there, so task 1 must
             // wait even though its own chat is free.
             s.planted.targets = {s.chatA, work::codexChat(s.queue, "chat-b", s.workspace)};
             s.planted.items.push_back(work::task(2, "chat-b", WorkState::running));
         },
         "Another task owns this workspace or interactive desktop"},
        {"stale allowance evidence",
         [](DispatchScene& s, WorkItem&) {
             s.allowance = [&s](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
                 // The reading is good except for its age: 120 seconds, against a limit of 60.
                 WorkAllowance old = s.freshAllowance();
                 old.observedAt = s.clock.now().advanced(-120);
                 co_return old;
             };
         },
         "Allowance evidence is unknown or older than 60 seconds"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        DispatchScene scene;
        WorkItem task = work::task(1, "chat-a");
        each.arrange(scene, task);
        // A row may have planted rival tasks. The task under test goes in front of them, and
        // begin() receives the complete list.
        std::vector<WorkItem> tasks = scene.planted.items;
        tasks.insert(tasks.begin(), task);
        scene.begin(tasks);
        const bool sent = each.reason == accepted;
        EXPECT_EQ(scene.dispatch(1), sent);
        EXPECT_EQ(scene.reason(1), each.reason);
        EXPECT_EQ(scene.stored(1).state, sent ? WorkState::running : WorkState::waiting);
        EXPECT_EQ(scene.submissions("chat-a"), sent ? 1u : 0u);
    }
}

TEST_F(QueueDispatchTest, readsTheQueueAllowanceOncePerTickWhileItIsFresh) {
    const std::string reserved = "Reserved chat account changed; reconcile ownership before dispatch";
    chatA.accountContextID = uuid(70); // refused only after the allowance was judged
    // All three attempts end in a refusal, so no task becomes active and the next one on the same
    // chat still gets as far as the allowance check.
    begin({work::task(1, "chat-a"), work::task(2, "chat-a"), work::task(3, "chat-a")});
    dispatch(1);
    clock.advance(60);
    dispatch(2);
    EXPECT_EQ(allowanceReads, 1) << "exactly 60 seconds old";
    EXPECT_EQ(reason(2), reserved);
    // The reading is now 60.5 seconds old. The limit is inclusive, so 60 was still fresh and this
    // half second is what forces a second read.
    clock.advance(0.5);
    dispatch(3);
    EXPECT_EQ(allowanceReads, 2);
    EXPECT_EQ(reason(3), reserved);
}

// The failure is remembered the way a reading would be: task 2 is refused with the same text while
// the read count stays at 1. Retrying for each task would repeat a failing request throughout the
// tick.
TEST_F(QueueDispatchTest, aFailedAllowanceReadIsNotRepeatedInTheTick) {
    allowanceFailure = "Usage is unavailable";
    begin({work::task(1, "chat-a"), work::task(2, "chat-a")});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Usage is unavailable");
    EXPECT_FALSE(run(io, queueEngine->snapshot(0)).allowance) << "the published reading is cleared";
    EXPECT_FALSE(dispatch(2));
    EXPECT_EQ(reason(2), "Usage is unavailable");
    EXPECT_EQ(allowanceReads, 1);
}

TEST_F(QueueDispatchTest, anAdmittedCursorChatNeedsItsVerifiedAccountExactly) {
    const AgentTargetIdentity identity = AgentTargetIdentity::make(
        AgentProvider::cursor, AgentExecutionSurface::cli, "acct-1", uuid(30).lowercaseText(),
        work::queueOwner(), workspace, queue.codexHome, "/usr/bin/cursor", platform::canonicalPath);
    // This key ties the pieces together: the target, the scripted chat, the allowance and the task
    // must all use it to refer to the same chat.
    const std::string key = identity.key();
    WorkTarget cursorChat = work::codexChat(queue, key, workspace);
    cursorChat.identity = identity;
    cursorChat.executable = identity.executable;
    planted.targets = {cursorChat};
    planted.configuration.cursor = CursorQueuePolicy{.maximumUsedPercent = 80, .accountID = "acct-1"};
    world.chats[key] = work::chatIn(key, workspace);
    world.chats[key].thread.identity = identity;
    WorkAllowance reading = freshAllowance();
    reading.accountID = "ACCT-1"; // the same account only in another case
    // Model eligibility is granted so that the account's letter case is the one mismatch. The
    // comparison must be exact, although the refusal text covers both conditions.
    reading.includedModelEligible = true;
    world.allowances[key] = reading;
    WorkItem task = work::task(1, key);
    task.identity = identity;
    begin({task});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Cursor account or included-model eligibility is unverified");
    // The readiness call shows that the chat was consulted before the refusal, and the empty
    // cursorAllowance below shows that an unverified reading isn't published.
    EXPECT_EQ(std::ranges::count(world.calls, "cursor.readiness " + key), 1);
    EXPECT_FALSE(run(io, queueEngine->snapshot(0)).cursorAllowance);
}

// The same task is tried three times: while the session isn't ready, after its folder has moved,
// and once everything matches again. A refusal must not stop a later attempt from succeeding.
TEST_F(QueueDispatchTest, aNativeSessionsAllowanceIsNotPublished) {
    // The first id in the key is the one the session is bound to below as its account context.
    const std::string native = "agent:codex:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
    WorkTarget session = work::codexChat(queue, native, workspace);
    session.accountContextID = uuid(7);
    session.product = AgentProduct::codex;
    planted.targets = {session};
    // Admits the session on the account it is bound to, so the reserved-account check passes. The
    // dereference requires a bound target.
    admit = [](WorkTarget target, WorkAllowance) -> asio::awaitable<Uuid> {
        co_return *target.accountContextID;
    };
    world.chats[native] = work::chatIn(native, workspace);
    world.nativeTargets[native] = session;
    world.allowances[native] = freshAllowance();
    WorkItem task = work::task(1, native);
    task.product = AgentProduct::codex;
    begin({task});
    world.readiness[native] = AgentCapability{false, "Session is resuming"};
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Session is resuming");
    world.readiness.clear();
    // The live session now names a different folder from the enrolled target, which is left alone,
    // so the two no longer agree.
    world.nativeTargets[native].workspace = queue.directory("moved");
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), chatChanged);
    world.nativeTargets[native] = session;
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(reason(1), accepted);
    EXPECT_EQ(submissions(native), 1u);
    // Even after a successful send the shared allowance stays empty, unlike for the ordinary chat
    // in the first test.
    EXPECT_FALSE(run(io, queueEngine->snapshot(0)).allowance);
}

TEST_F(QueueDispatchTest, aWaitingTaskIsNotWrittenAgainForTheSameReason) {
    world.chats["chat-a"].phase = CodexWorkState::Phase::running;
    begin({work::task(1, "chat-a")});
    dispatch(1);
    const std::string bytes = queue.bytes();
    // Bytes alone would not reveal a rewrite with identical content, so the modification time is
    // compared too.
    const auto written = std::filesystem::last_write_time(queue.journalPath);
    dispatch(1);
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(queue.journalPath), written);
}

TEST_F(QueueDispatchTest, aRefusalWhoseSaveFailsShowsTheSaveErrorAsTheIssue) {
    begin({work::task(1, "chat-a")});
    // Writes are broken only after begin(), so that the planted queue is already in place and the
    // dispatch is what meets the failure.
    queue.breakWrites();
    EXPECT_FALSE(dispatch(1));
    const WorkQueueSnapshot snapshot = run(io, queueEngine->snapshot(0));
    // The state stays as it was last saved. Showing the task as waiting or running would claim a
    // change the journal doesn't hold.
    EXPECT_EQ(snapshot.items.at(0).state, WorkState::queued);
    ASSERT_TRUE(snapshot.issue);
    EXPECT_FALSE(snapshot.issue->starts_with("Work queue stopped"))
        << "the bare save error: " << *snapshot.issue;
    EXPECT_EQ(submissions("chat-a"), 0u) << "nothing is sent before its run is journaled";
}

TEST_F(QueueDispatchTest, aChangeWhileTheChatIsObservedWithdrawsSilently) {
    // Parking holds the observation of chat-a open, which gives the test a point in the middle of
    // a dispatch at which to change things.
    world.parked.insert("chat-a");
    begin({work::task(1, "chat-a")});
    const WorkItem task = stored(1);
    // The first drain takes the dispatch as far as the parked chat. The invalidation must come
    // before the release, so that the dispatch resumes to find its preflight out of date.
    const auto dispatching = spawn(io, queueEngine->dispatchNext(task, cycle));
    drain(io);
    run(io, queueEngine->invalidatePreflight());
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    // The whole task is compared: a withdrawn dispatch returns false without writing a reason or a
    // state.
    EXPECT_EQ(stored(1), task);
}

// A queue whose routing engine knows account 70, which serves chat-a; the engine admits every
// dispatch on `account`, or refuses as `admission` says.
class QueueAccountDispatchTest : public QueueDispatchTest {
public:
    // Base classes are built before members, so queue.codexHome is ready when this initializer
    // uses it.
    Uuid account = registerAccount(70, queue.codexHome);
    // The hook below reads this at each call, so a test can change the outcome between two
    // dispatches. Empty means the account is admitted.
    std::optional<AccountAdmissionFailure> admission;

    QueueAccountDispatchTest() {
        admit = [this](WorkTarget, WorkAllowance) -> asio::awaitable<Uuid> {
            if (admission)
                throw *admission;
            co_return account;
        };
    }
};

TEST_F(QueueAccountDispatchTest, aCapacityRefusalOpensOneCapacityWait) {
    admission = AccountAdmissionFailure::capacity("5-hour allowance used up");
    begin({work::task(1, "chat-a")}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "5-hour allowance used up");
    // The second refusal finds the wait already open, so the event count below remains 1.
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(events(RoutingMetricEvent::Kind::capacityWaitBegan), 1u);
    // This is a different kind of refusal: it replaces the reason shown but must not record
    // another capacity wait.
    admission = AccountAdmissionFailure::unavailable("Account is signed out");
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Account is signed out");
    EXPECT_EQ(events(RoutingMetricEvent::Kind::capacityWaitBegan), 1u);
}

// One active task is enough to fill the account here. Running and under review count as active;
// waiting and completed don't. A continuation that names no account counts as well, even when the
// other task is finished.
TEST(QueueAccountDispatch, countsOnlyTheLastRunsOfActiveTasksAgainstTheAccountLimit) {
    const std::string limit = "Account concurrency limit reached";
    struct Case {
        std::string name;
        WorkState other;
        bool otherOnAccount;
        bool continuationWithoutAccount;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"nothing else", WorkState::completed, true, false, accepted},
        {"another task under review", WorkState::needsReview, true, false, limit},
        {"another task running", WorkState::running, true, false, limit},
        {"another task waiting", WorkState::waiting, true, false, accepted},
        {"another task whose last run is elsewhere", WorkState::running, false, false, accepted},
        {"a continuation of no account", WorkState::completed, true, true, limit},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        DispatchScene scene;
        const Uuid account = scene.registerAccount(70, scene.queue.codexHome);
        scene.admit = [account](WorkTarget, WorkAllowance) -> asio::awaitable<Uuid> { co_return account; };
        WorkItem other = work::task(2, "chat-b", each.other);
        // This earlier run is on the account in all rows. In the row whose last run is elsewhere
        // it must be ignored, or that row would hit the limit.
        WorkRun earlier = work::sentRun(20, "chat-b", ContinuationState::resumed);
        earlier.accountContextID = account;
        WorkRun last = work::sentRun(21, "chat-b", ContinuationState::resumed);
        last.accountContextID = each.otherOnAccount ? std::optional(account) : std::optional(uuid(71));
        other.runs = {earlier, last};
        // chat-b gets a folder of its own, so a workspace conflict can't refuse the task before
        // the account limit is reached.
        scene.planted.targets = {scene.chatA,
                                 work::codexChat(scene.queue, "chat-b", scene.queue.directory("ws-b"))};
        scene.begin({work::task(1, "chat-a"), other}, true);
        if (each.continuationWithoutAccount)
            run(scene.io, scene.queueEngine->setExternalActivity({}, {samples::action("chat-c")}));
        EXPECT_EQ(scene.dispatch(1), each.reason == accepted);
        EXPECT_EQ(scene.reason(1), each.reason);
    }
}

class RoutedDispatchTest : public ::testing::Test, public RoutedScene {};
class SubmittedSourceHandoffTest : public ::testing::Test, public HandoffScene {};

TEST_F(RoutedDispatchTest, aRoutedTaskStaysOnItsOwnChatWithoutARoutingEngine) {
    sendRoutes();
    // chat-b is idle in the same workspace, so a search for candidates would have had a second
    // chat to look at. The count of its reads at the end shows that no search took place.
    planted.targets = {chatA, work::codexChat(queue, "chat-b", workspace)};
    world.chats["chat-b"] = work::chatIn("chat-b", workspace);
    begin({routed(1, "chat-a")}, false);
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(reason(1), accepted);
    EXPECT_TRUE(run(io, routing->snapshot()).decisions.empty());
    EXPECT_EQ(std::ranges::count(world.calls, std::string("read chat-b")), 0)
        << "no candidates are looked at";
}

TEST_F(RoutedDispatchTest, anObserveOnlyRouteWaitsNamingTheRouteAndNothingAfterIt) {
    // sendRoutes() isn't called here, unlike in the routed tests that expect a send, so the chosen
    // route is only reported.
    begin({routed(1, "chat-a")}, true);
    EXPECT_FALSE(dispatch(1));
    const std::string waiting = reason(1);
    EXPECT_TRUE(waiting.starts_with("Observe only: ")) << waiting;
    // Checking the end of the text proves that nothing follows the chat's name, which a plain
    // search for the name would miss.
    EXPECT_TRUE(waiting.ends_with(" \u00B7 chat-a")) << waiting;
}

TEST_F(RoutedDispatchTest, aChatAnotherTaskRanInIsOfferedOnlyAsARefusal) {
    planted.targets = {chatA, work::codexChat(queue, "chat-b", workspace)};
    world.chats["chat-a"].phase = CodexWorkState::Phase::running; // no candidate at all
    world.chats["chat-b"] = work::chatIn("chat-b", workspace);
    // The task is completed, so it no longer occupies chat-b. Its recorded run is what still ties
    // the conversation to it.
    WorkItem earlier = work::task(2, "chat-b", WorkState::completed);
    earlier.runs.push_back(work::sentRun(20, "chat-b", ContinuationState::resumed));
    begin({routed(1, "chat-a"), earlier}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "This conversation belongs to another task; prepare a new destination chat");
    EXPECT_EQ(std::ranges::count(world.calls, std::string("read chat-b")), 0)
        << "refused before it is observed";
}

TEST_F(SubmittedSourceHandoffTest, aHandoffFromAnIdleChatThatNeverRanTheTaskAsksNoStop) {
    // Idle is refused for a source that ran the task, as the table of submitted sources shows.
    // Here the task has no run on chat-x, so there is no turn to stop and the handoff may go
    // ahead.
    world.chats["chat-x"].phase = CodexWorkState::Phase::idle;
    begin({routed(1, "chat-x")}, true);
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(reason(1), accepted);
    EXPECT_EQ(stopQueries, 0);
    const std::vector<HandoffRecord> prepared = handoffs();
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].sourceThread.key(), "chat-x");
    EXPECT_EQ(prepared[0].phase, HandoffPhase::accepted);
    const WorkItem moved = stored(1);
    EXPECT_EQ(moved.thread.key(), "chat-a");
    // The new run carries the handoff's id, which links the send on chat-a to the move away from
    // chat-x.
    EXPECT_EQ(moved.runs.at(0).handoffID, prepared[0].id);
    EXPECT_EQ(submissions("chat-a"), 1u);
}

TEST_F(RoutedDispatchTest, aCandidateWhoseAllowanceFailsIsRefusedAndTheWalkGoesOn) {
    sendRoutes();
    // chat-b is listed first so that its failure is met before the usable chat. In the other
    // order, the walk would not have to get past a failure.
    planted.targets = {work::codexChat(queue, "chat-b", workspace), chatA};
    world.chats["chat-b"] = work::chatIn("chat-b", workspace);
    std::vector<std::string> reads;
    targetAllowance = [this, &reads](WorkTarget target,
                                     ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
        reads.push_back(target.thread.key());
        // Only chat-b's reading throws. The error must become that candidate's waiting reason and
        // not end the whole dispatch.
        if (target.thread.key() == "chat-b")
            throw std::runtime_error("Usage is unavailable");
        WorkAllowance reading = freshAllowance();
        reading.accountID = "acct-70";
        co_return reading;
    };
    begin({routed(1, "chat-a")}, true);
    EXPECT_TRUE(dispatch(1));
    EXPECT_EQ(reason(1), accepted);
    const RouteDecision decision = latestDecision();
    EXPECT_EQ(decision.thread, ConversationRef::fromKey("chat-a"));
    EXPECT_EQ(decision.accountID, account);
    // The decision keeps the reason for the chat that was passed over, while the task itself shows
    // the accepted text.
    EXPECT_EQ(decision.waiting, (std::map<std::string, std::string>{{"chat-b", "Usage is unavailable"}}));
    EXPECT_EQ(reads, (std::vector<std::string>{"chat-b", "chat-a", "chat-a"})) << "then once more to admit";
}

// The route picks one account and admission returns another. A bound chat fails the reservation
// check, while an unbound chat has no reservation and fails the comparison with the routed
// account.
TEST(QueueRoutedDispatch, theAdmittedAccountMustBeTheRoutedAndTheReservedOne) {
    struct Case {
        std::string name;
        bool boundToRoutedAccount;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"a chat bound to the routed account", true,
         "Reserved chat account changed; reconcile ownership before dispatch"},
        {"an unbound chat", false, "Destination account changed after routing"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RoutedScene scene;
        scene.sendRoutes();
        const Uuid other = scene.registerAccount(71);
        if (each.boundToRoutedAccount)
            scene.chatA.accountContextID = scene.account;
        // Always admits on account 71, whichever account was routed, which creates the mismatch
        // both rows need.
        scene.admit = [other](WorkTarget, WorkAllowance) -> asio::awaitable<Uuid> { co_return other; };
        scene.begin({scene.routed(1, "chat-a")}, true);
        EXPECT_FALSE(scene.dispatch(1));
        // The refusal comes after routing, so the recorded decision still names the account that
        // was routed.
        EXPECT_EQ(scene.latestDecision().accountID, scene.account);
        EXPECT_EQ(scene.reason(1), each.reason);
    }
}

TEST(QueueRoutedDispatch, aSubmittedSourceMustHaveVerifiablyStoppedOnItsAssignedTurn) {
    const std::string unverified = "Source stop needs native qualification for this provider and surface";
    // Sent cases ask the stop check twice: before the handoff is prepared, and again before the send.
    const std::string changed = "Source changed after its assigned run; review before handoff";
    struct Case {
        std::string name;
        std::function<void(HandoffScene&)> arrange;
        // The turn stored with the task's run on the source. It must equal the chat's latest turn
        // exactly, and two missing turns count as equal.
        std::optional<std::string> observedTurn;
        std::string reason;
        // Shows how far a row got: 0 means it was refused before the stop check, 1 that it was
        // refused at or after the first one, and 2 that it was sent.
        int stopQueries;
    };
    using Scene = HandoffScene;
    // Enrollment is settled before the stop check, so an unenrolled source gives 0 queries. The
    // idle and changed-turn rows give 1, because a verified stop alone isn't enough: the chat must
    // also be terminal and still on the assigned turn. The scene's source starts on turn-1, which
    // is why a row that changes nothing but expects no turn is refused.
    const std::vector<Case> cases{
        {"stopped on its turn", [](Scene&) {}, "turn-1", accepted, 2},
        {"stop not verified", [](Scene& s) { s.stopVerdict = false; }, "turn-1", unverified, 1},
        {"source no longer enrolled", [](Scene& s) { s.planted.targets = {s.chatA}; }, "turn-1", unverified,
         0},
        {"stopped but idle", [](Scene& s) { s.world.chats["chat-x"].phase = CodexWorkState::Phase::idle; },
         "turn-1", "Source must be terminal before handoff", 1},
        {"failed on its turn",
         [](Scene& s) { s.world.chats["chat-x"].phase = CodexWorkState::Phase::failed; }, "turn-1", accepted,
         2},
        {"a newer turn", [](Scene& s) { s.world.chats["chat-x"].thread.latestTurn = "turn-2"; }, "turn-1",
         changed, 1},
        {"no turn either side", [](Scene& s) { s.world.chats["chat-x"].thread.latestTurn.reset(); },
         std::nullopt, accepted, 2},
        {"a turn where none was observed", [](Scene&) {}, std::nullopt, changed, 1},
        {"no turn where one was observed",
         [](Scene& s) { s.world.chats["chat-x"].thread.latestTurn.reset(); }, "turn-1", changed, 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Scene scene;
        each.arrange(scene);
        scene.begin({scene.submitted(each.observedTurn)}, true);
        const bool sent = each.reason == accepted;
        EXPECT_EQ(scene.dispatch(1), sent);
        EXPECT_EQ(scene.reason(1), each.reason);
        EXPECT_EQ(scene.stopQueries, each.stopQueries);
        // Applies to whatever records exist. A refused row may have been turned away before a
        // handoff was prepared, but one that was prepared can't be left open.
        for (const HandoffRecord& handoff : scene.handoffs())
            EXPECT_EQ(handoff.phase, sent ? HandoffPhase::accepted : HandoffPhase::abandoned);
    }
}

TEST_F(SubmittedSourceHandoffTest, aSourceTurnNewerByThePreflightAbandonsTheHandoff) {
    // Admission runs between the two source checks, so a change made here passes the first and
    // must be caught by the second.
    admit = [this](WorkTarget target, WorkAllowance) -> asio::awaitable<Uuid> {
        EXPECT_EQ(target.thread.key(), "chat-a");
        world.chats["chat-x"].thread.latestTurn = "turn-2"; // the source moves on meanwhile
        co_return account;
    };
    begin({submitted("turn-1")}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Source changed during handoff preflight; retain ownership");
    // The record is kept and closed as abandoned, so the attempt stays visible while the task
    // remains with its source.
    const std::vector<HandoffRecord> prepared = handoffs();
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].sourceThread.key(), "chat-x");
    EXPECT_EQ(prepared[0].phase, HandoffPhase::abandoned);
}

TEST(QueueRoutedDispatch, aChangeWhileTheRouteIsChosenWithdrawsSilently) {
    // The routing engine gets its own context, so draining the scene's context can't complete a
    // routing call. Declaring it before the scene also makes it outlive the engine that runs on
    // it.
    asio::io_context routingIo;
    DispatchScene scene;
    scene.routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(scene.routingFolder / "routing.json", work::queueOwner()),
        std::nullopt, testing::borrowedFacilities(scene.clock, scene.idSource));
    work::addProject(scene, routingIo);
    WorkItem task = work::task(1, "chat-a");
    task.routing = TaskRouting{uuid(60), std::nullopt, 0};
    scene.begin({task}, true);
    // Taken before the dispatch, both as its argument and as the value the task must still equal
    // at the end.
    const WorkItem stored = scene.stored(1);
    const auto dispatching = spawn(scene.io, scene.queueEngine->dispatchNext(stored, scene.cycle));
    drain(scene.io); // waits for the routing engine
    run(scene.io, scene.queueEngine->invalidatePreflight());
    // The two sides hand work back and forth, so one drain of each may not finish the dispatch.
    // The limit of 10 rounds turns a stuck dispatch into a failed assertion where an open loop
    // would hang.
    for (int round = 0; round < 10 && !dispatching->done; ++round) {
        drain(routingIo);
        drain(scene.io);
    }
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    EXPECT_EQ(scene.stored(1), stored);
}

} // namespace
} // namespace corvane::testing::dispatchNextTests
