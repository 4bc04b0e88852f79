#include "domain/routing/AccountAdmissionFailure.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing::dispatchNextTests {
namespace {

using samples::uuid;

const std::string admitted = "Opening the admitted chat is not available yet";
const std::string chatChanged = "The selected app, chat or workspace changed; re-enroll the target";

// A running queue with the idle desktop chat chat-a enrolled, the desktop available, and a
// queue-wide allowance reading that the allowance gate accepts.
class DispatchScene : public work::QueueEngineWorld {
public:
    std::string workspace = queue.directory("ws");
    WorkTarget chatA = work::codexChat(queue, "chat-a", workspace);
    WorkQueueSnapshot planted;
    ContinuationConfiguration cycle{.codexHome = queue.codexHome};
    int allowanceReads = 0;
    std::optional<std::string> allowanceFailure;
    bool interactive = true;

    DispatchScene() {
        planted.configuration.enabled = true;
        planted.configuration.observeOnly = false;
        planted.configuration.subscriptionOnlyVerified = true;
        planted.configuration.maximumUsedPercent = 80;
        world.chats["chat-a"] = work::chatIn("chat-a", workspace);
        allowance = [this](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
            ++allowanceReads;
            if (allowanceFailure)
                throw std::runtime_error(*allowanceFailure);
            co_return freshAllowance();
        };
    }

    WorkAllowance freshAllowance() const {
        return WorkAllowance{.observedAt = clock.now(),
                             .subscription = true,
                             .windows = {WorkAllowanceWindow{.name = "5h",
                                                             .usedPercent = 10,
                                                             .resetsAt = clock.now().advanced(3600),
                                                             .durationMinutes = 300}},
                             .source = "test"};
    }

    // Plants chat-a (unless other targets were planted), the tasks, and starts the engine.
    void begin(std::vector<WorkItem> tasks, bool withRouting = false, bool withNative = true,
               bool withCursor = true) {
        if (planted.targets.empty())
            planted.targets = {chatA};
        planted.items = std::move(tasks);
        queue.plant(planted);
        start(withCursor, withNative, withRouting);
        if (interactive)
            run(io, queueEngine->setInteractive(true));
    }
    bool dispatch(unsigned id) {
        const WorkItem task = *run(io, queueEngine->item(uuid(id)));
        return run(io, queueEngine->dispatchNext(task, cycle));
    }
    WorkItem stored(unsigned id) { return *run(io, queueEngine->item(uuid(id))); }
    std::string reason(unsigned id) { return stored(id).reason; }
    std::size_t events(RoutingMetricEvent::Kind kind) {
        const auto all = run(io, routing->snapshot()).events.value_or(std::vector<RoutingMetricEvent>{});
        return static_cast<std::size_t>(std::ranges::count(all, kind, &RoutingMetricEvent::kind));
    }
};

class QueueDispatchTest : public ::testing::Test, public DispatchScene {};

TEST_F(QueueDispatchTest, admitsAQueuedTaskOnItsOwnChatAndSendsNothing) {
    begin({work::task(1, "chat-a")});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(stored(1).state, WorkState::waiting);
    EXPECT_EQ(reason(1), admitted);
    EXPECT_EQ(run(io, queueEngine->snapshot(0)).allowance, freshAllowance()) << "published";
    EXPECT_EQ(std::ranges::count(world.calls, std::string("submit chat-a")), 0);
}

TEST(QueueDispatch, refusesWhatTheReceivingChatCannotTakeNow) {
    struct Case {
        std::string name;
        std::function<void(DispatchScene&, WorkItem&)> arrange;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"chat no longer enrolled",
         [](DispatchScene& s, WorkItem& t) {
             t.thread = "chat-z";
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
         admitted},
        {"chat interrupted",
         [](DispatchScene& s, WorkItem&) {
             s.world.chats["chat-a"].phase = CodexWorkState::Phase::interrupted;
         },
         admitted},
        {"Codex home changed",
         [](DispatchScene& s, WorkItem&) { s.cycle.codexHome = s.queue.directory("new-home"); }, chatChanged},
        {"executable changed", [](DispatchScene& s, WorkItem&) { s.chatA.executable = "/opt/codex"; },
         chatChanged},
        {"relative workspace reported",
         [](DispatchScene& s, WorkItem&) {
             s.world.chats["chat-a"].workspace = std::filesystem::relative(s.workspace).string();
         },
         chatChanged},
        {"a UI task on a chat without GUI tools", [](DispatchScene&, WorkItem& t) { t.requiresGUI = true; },
         "UI task needs an active unlocked desktop and verified GUI tools for this chat"},
        {"a UI task on a command-line chat",
         [](DispatchScene& s, WorkItem& t) {
             s.chatA.identity = AgentTargetIdentity::make(
                 AgentProvider::codex, AgentExecutionSurface::cli, "acct", "chat-a", work::queueOwner(),
                 s.workspace, s.queue.codexHome, "/usr/bin/codex", platform::canonicalPath);
             s.chatA.guiQualified = true;
             s.world.chats["chat-a"].thread.identity = s.chatA.identity;
             t.requiresGUI = true;
         },
         "UI task needs an active unlocked desktop and verified GUI tools for this chat"},
        {"a chat bound to an account, admitted on none",
         [](DispatchScene& s, WorkItem&) { s.chatA.accountContextID = uuid(70); },
         "Reserved chat account changed; reconcile ownership before dispatch"},
        {"another task working in the workspace",
         [](DispatchScene& s, WorkItem&) {
             s.planted.targets = {s.chatA, work::codexChat(s.queue, "chat-b", s.workspace)};
             s.planted.items.push_back(work::task(2, "chat-b", WorkState::running));
         },
         "Another task owns this workspace or interactive desktop"},
        {"stale allowance evidence",
         [](DispatchScene& s, WorkItem&) {
             s.allowance = [&s](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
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
        std::vector<WorkItem> tasks = scene.planted.items;
        tasks.insert(tasks.begin(), task);
        scene.begin(tasks);
        EXPECT_FALSE(scene.dispatch(1));
        EXPECT_EQ(scene.reason(1), each.reason);
        EXPECT_EQ(scene.stored(1).state, WorkState::waiting);
    }
}

TEST_F(QueueDispatchTest, readsTheQueueAllowanceOncePerTickWhileItIsFresh) {
    begin({work::task(1, "chat-a"), work::task(2, "chat-a"), work::task(3, "chat-a")});
    dispatch(1);
    clock.advance(60);
    dispatch(2);
    EXPECT_EQ(allowanceReads, 1) << "exactly 60 seconds old";
    EXPECT_EQ(reason(2), admitted);
    clock.advance(0.5);
    dispatch(3);
    EXPECT_EQ(allowanceReads, 2);
    EXPECT_EQ(reason(3), admitted);
}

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

TEST_F(QueueDispatchTest, anAdmittedCursorChatNeedsItsPolicyBackendAndVerifiedAccount) {
    const AgentTargetIdentity identity = AgentTargetIdentity::make(
        AgentProvider::cursor, AgentExecutionSurface::cli, "acct-1", uuid(30).lowercaseText(),
        work::queueOwner(), workspace, queue.codexHome, "/usr/bin/cursor", platform::canonicalPath);
    const std::string key = identity.key();
    WorkTarget cursorChat = work::codexChat(queue, key, workspace);
    cursorChat.identity = identity;
    cursorChat.executable = identity.executable;
    planted.targets = {cursorChat};
    planted.configuration.cursor = CursorQueuePolicy{.maximumUsedPercent = 80, .accountID = "acct-1"};
    world.chats[key] = work::chatIn(key, workspace);
    world.chats[key].thread.identity = identity;
    WorkAllowance reading = freshAllowance();
    reading.accountID = "ACCT-1";
    reading.includedModelEligible = true;
    world.allowances[key] = reading;
    WorkItem task = work::task(1, key);
    task.identity = identity;
    begin({task});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Cursor account or included-model eligibility is unverified");
    EXPECT_FALSE(run(io, queueEngine->snapshot(0)).cursorAllowance);
}

TEST_F(QueueDispatchTest, aNativeSessionsAllowanceIsNotPublished) {
    const std::string native = "agent:codex:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
    WorkTarget session = work::codexChat(queue, native, workspace);
    session.accountContextID = uuid(7);
    session.product = AgentProduct::codex;
    planted.targets = {session};
    admit = [](WorkTarget target, WorkAllowance) -> asio::awaitable<Uuid> {
        co_return *target.accountContextID;
    };
    world.chats[native] = work::chatIn(native, workspace);
    world.nativeTargets[native] = session;
    world.allowances[native] = freshAllowance();
    WorkItem task = work::task(1, native);
    task.product = AgentProduct::codex;
    begin({task});
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), admitted);
    EXPECT_FALSE(run(io, queueEngine->snapshot(0)).allowance);
    world.readiness[native] = AgentCapability{false, "Session is resuming"};
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Session is resuming");
    world.nativeTargets[native].workspace = queue.directory("moved");
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), chatChanged);
}

TEST_F(QueueDispatchTest, aWaitingTaskIsNotWrittenAgainForTheSameReason) {
    begin({work::task(1, "chat-a")});
    dispatch(1);
    const std::string bytes = queue.bytes();
    const auto written = std::filesystem::last_write_time(queue.journalPath);
    dispatch(1);
    EXPECT_EQ(queue.bytes(), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(queue.journalPath), written);
}

TEST_F(QueueDispatchTest, aRefusalWhoseSaveFailsShowsTheSaveErrorAsTheIssue) {
    begin({work::task(1, "chat-a")});
    queue.breakWrites();
    EXPECT_FALSE(dispatch(1));
    const WorkQueueSnapshot snapshot = run(io, queueEngine->snapshot(0));
    EXPECT_EQ(snapshot.items.at(0).state, WorkState::queued);
    ASSERT_TRUE(snapshot.issue);
    EXPECT_FALSE(snapshot.issue->starts_with("Work queue stopped"))
        << "the bare save error: " << *snapshot.issue;
}

TEST_F(QueueDispatchTest, aChangeWhileTheChatIsObservedWithdrawsSilently) {
    world.parked.insert("chat-a");
    begin({work::task(1, "chat-a")});
    const WorkItem task = stored(1);
    const auto dispatching = spawn(io, queueEngine->dispatchNext(task, cycle));
    drain(io);
    run(io, queueEngine->invalidatePreflight());
    world.release("chat-a");
    drain(io);
    ASSERT_TRUE(dispatching->done);
    EXPECT_EQ(dispatching->value, false);
    EXPECT_EQ(stored(1), task);
}

// A queue whose routing engine knows account 70, which serves chat-a; the engine admits every
// dispatch on the account `admitted` names, or refuses as `admission` says.
class QueueAccountDispatchTest : public QueueDispatchTest {
public:
    Uuid account = registerAccount(70, queue.codexHome);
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
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(events(RoutingMetricEvent::Kind::capacityWaitBegan), 1u);
    admission = AccountAdmissionFailure::unavailable("Account is signed out");
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "Account is signed out");
    EXPECT_EQ(events(RoutingMetricEvent::Kind::capacityWaitBegan), 1u);
}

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
        {"nothing else", WorkState::completed, true, false, admitted},
        {"another task under review", WorkState::needsReview, true, false, limit},
        {"another task running", WorkState::running, true, false, limit},
        {"another task waiting", WorkState::waiting, true, false, admitted},
        {"another task whose last run is elsewhere", WorkState::running, false, false, admitted},
        {"a continuation of no account", WorkState::completed, true, true, limit},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        DispatchScene scene;
        const Uuid account = scene.registerAccount(70, scene.queue.codexHome);
        scene.admit = [account](WorkTarget, WorkAllowance) -> asio::awaitable<Uuid> { co_return account; };
        WorkItem other = work::task(2, "chat-b", each.other);
        WorkRun earlier = work::sentRun(20, "chat-b", ContinuationState::resumed);
        earlier.accountContextID = account;
        WorkRun last = work::sentRun(21, "chat-b", ContinuationState::resumed);
        last.accountContextID = each.otherOnAccount ? std::optional(account) : std::optional(uuid(71));
        other.runs = {earlier, last};
        scene.planted.targets = {scene.chatA,
                                 work::codexChat(scene.queue, "chat-b", scene.queue.directory("ws-b"))};
        scene.begin({work::task(1, "chat-a"), other}, true);
        if (each.continuationWithoutAccount)
            run(scene.io, scene.queueEngine->setExternalActivity({}, {samples::action("chat-c")}));
        EXPECT_FALSE(scene.dispatch(1));
        EXPECT_EQ(scene.reason(1), each.reason);
    }
}

// Routes a task's project to the scene's workspace.
void addProject(DispatchScene& scene, asio::io_context& routingIo) {
    run(routingIo, scene.routing->command(routingCommand::Project{ProjectRoutingPolicy{
                       .id = uuid(60), .name = "Project", .workspace = scene.workspace}}));
}

// A routed task of chat-a, whose Codex home serves account 70.
class RoutedDispatchTest : public QueueDispatchTest {
public:
    Uuid account = registerAccount(70, queue.codexHome);

    RoutedDispatchTest() {
        addProject(*this, io);
        allowance = [this](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
            WorkAllowance reading = freshAllowance();
            reading.accountID = "acct-70";
            co_return reading;
        };
    }

    WorkItem routed(unsigned id, std::string thread) const {
        WorkItem item = work::task(id, std::move(thread));
        item.routing = TaskRouting{uuid(60), std::nullopt, 0};
        return item;
    }
};

TEST_F(RoutedDispatchTest, anObserveOnlyRouteWaitsNamingTheRouteAndNothingAfterIt) {
    begin({routed(1, "chat-a")}, true);
    EXPECT_FALSE(dispatch(1));
    const std::string waiting = reason(1);
    EXPECT_TRUE(waiting.starts_with("Observe only: ")) << waiting;
    EXPECT_TRUE(waiting.ends_with(" \u00B7 chat-a")) << waiting;
}

TEST_F(RoutedDispatchTest, aChatAnotherTaskRanInIsOfferedOnlyAsARefusal) {
    planted.targets = {chatA, work::codexChat(queue, "chat-b", workspace)};
    world.chats["chat-a"].phase = CodexWorkState::Phase::running; // no candidate at all
    world.chats["chat-b"] = work::chatIn("chat-b", workspace);
    WorkItem earlier = work::task(2, "chat-b", WorkState::completed);
    earlier.runs.push_back(work::sentRun(20, "chat-b", ContinuationState::resumed));
    begin({routed(1, "chat-a"), earlier}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), "This conversation belongs to another task; prepare a new destination chat");
    EXPECT_EQ(std::ranges::count(world.calls, std::string("read chat-b")), 0)
        << "refused before it is observed";
}

TEST_F(RoutedDispatchTest, aHandoffFromAnIdleUnstartedChatAsksNoStopAndIsGivenUpWhenTheDispatchStops) {
    RoutingConfiguration sending;
    sending.observeOnly = false;
    run(io, routing->command(routingCommand::Configure{sending}));
    int stopQueries = 0;
    sourceStop = [&](WorkTarget, ContinuationConfiguration) -> asio::awaitable<bool> {
        ++stopQueries;
        co_return true;
    };
    world.chats["chat-x"] = work::chatIn("chat-x", workspace);
    begin({routed(1, "chat-x")}, true);
    EXPECT_FALSE(dispatch(1));
    EXPECT_EQ(reason(1), admitted) << "admitted on the destination";
    EXPECT_EQ(stopQueries, 0);
    const std::vector<HandoffRecord> handoffs = run(io, routing->snapshot()).handoffs;
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_EQ(handoffs[0].sourceThread, "chat-x");
    EXPECT_EQ(handoffs[0].phase, HandoffPhase::abandoned) << "no run records it";
}

TEST(QueueRoutedDispatch, aChangeWhileTheRouteIsChosenWithdrawsSilently) {
    asio::io_context routingIo;
    DispatchScene scene;
    scene.routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(scene.routingFolder / "routing.json", work::queueOwner()),
        std::nullopt, [&] { return scene.clock.now(); });
    addProject(scene, routingIo);
    WorkItem task = work::task(1, "chat-a");
    task.routing = TaskRouting{uuid(60), std::nullopt, 0};
    scene.begin({task}, true);
    const WorkItem stored = scene.stored(1);
    const auto dispatching = spawn(scene.io, scene.queueEngine->dispatchNext(stored, scene.cycle));
    drain(scene.io); // waits for the routing engine
    run(scene.io, scene.queueEngine->invalidatePreflight());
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
