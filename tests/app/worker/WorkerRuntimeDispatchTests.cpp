// The gates of worker command dispatch, the pause family, the configuration override, the
// policy-change bracket around the procedures, and the completion of every answer.
#include "app/worker/PolicyChangeBracket.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Codec.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <exception>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane::workerRuntimeDispatchTests {
namespace {

namespace fs = std::filesystem;
using samples::uuid;
using testing::run;

class WorkerRuntimeDispatchTest : public testing::WorkerRuntimeFixture {};

const std::string approvalCheckText(WorkerRuntime::approvalCheckStarting);
const std::string scopeText(V1ReleaseScope::unavailable);
const std::string unavailableText(WorkerRuntime::automationUnavailable);

WorkerCommand cursorCommandOf(CursorCommand command) {
    return workerCommand::Cursor{std::move(command)};
}

const std::string unknownAccountText =
    "Register accounts through native context discovery before configuring their policy";

TEST_F(WorkerRuntimeDispatchTest, AConfigureKeepsThePauseAndTheCursorRecoveryOfTheRuntime) {
    configure();
    ContinuationConfiguration incoming = perform(workerCommand::Snapshot{}).configuration;
    incoming.paused = true;
    incoming.cursorRecoveryEnabled = true;
    incoming.retryMinutes = 90;
    const ContinuationConfiguration applied = perform(workerCommand::Configure{incoming}).configuration;
    EXPECT_FALSE(applied.paused);
    EXPECT_EQ(applied.cursorRecoveryEnabled, false);
    EXPECT_EQ(applied.retryMinutes, 90);

    perform(workerCommand::Pause{true});
    incoming.paused = false;
    EXPECT_TRUE(perform(workerCommand::Configure{incoming}).configuration.paused);
}

TEST_F(WorkerRuntimeDispatchTest, ThePauseFamilyKeepsTheNativeAdaptersPausedWhileAPolicyChangeIsOpen) {
    configure();
    struct Case {
        WorkerCommand command;
        std::int64_t openChanges;
        bool desiredPause;
        bool nativePaused;
    };
    const std::vector<Case> cases = {
        {workerCommand::Pause{true}, 0, true, true},
        {workerCommand::Pause{false}, 0, false, false},
        {workerCommand::Pause{false}, 1, false, true},
        {workerCommand::Resume{}, 1, false, true},
        {workerCommand::Resume{}, 0, false, false},
        {workerCommand::PauseUntil{}, 0, true, true},
        {workerCommand::PauseUntil{clock.now().advanced(600)}, 0, true, true},
        {workerCommand::Stop{}, 0, true, true},
    };
    // The open change a case asks for, held by its procedure until the gate opens.
    std::unique_ptr<testing::Gate> holding;
    for (const Case& tested : cases) {
        if (tested.openChanges > 0 && !holding) {
            holding = std::make_unique<testing::Gate>();
            holdPolicyChange(*holding);
        } else if (tested.openChanges == 0 && holding) {
            holding->open();
            testing::drain(io);
            holding.reset();
        }
        const WorkerSnapshot answer = perform(tested.command);
        EXPECT_EQ(runtime->nativePaused(), tested.nativePaused) << json::encodeText(tested.command);
        EXPECT_EQ(answer.configuration.paused || answer.configuration.stopped, tested.desiredPause);
        // The Cursor runtime is told before the engine; its snapshot completes the answer.
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2],
                  std::string("cursor.setPaused(") + (tested.desiredPause ? "true" : "false") + ")");
        EXPECT_EQ(pauseWish(), tested.desiredPause) << json::encodeText(tested.command);
    }
}

TEST_F(WorkerRuntimeDispatchTest, ThePolicyChangeClosesOnFailureAndResumesOnlyWhenNothingElseHoldsThePause) {
    configure();
    // Each procedure passes dispatch's gates, runs inside the bracket and is refused; the bracket
    // is closed after it.
    const WorkerCommand account = workerCommand::Routing{routingCommand::Account{AccountContext{}}};
    EXPECT_EQ(refusal(account), unknownAccountText);
    EXPECT_EQ(runtime->nativePaused(), false) << "no hold is left open";
    EXPECT_EQ(flags().policyUpdates, 0);

    perform(workerCommand::Pause{true});
    EXPECT_EQ(refusal(account), unknownAccountText);
    EXPECT_EQ(runtime->nativePaused(), true) << "the runtime still wishes to pause";

    perform(workerCommand::Pause{false});
    // Two connections at once: the second finds the first under way.
    const auto connection = testing::spawn(io, runtime->perform(workerCommand::ConnectCodexDesktop{}));
    const auto overlapping = testing::spawn(io, runtime->perform(workerCommand::ConnectCodexDesktop{}));
    testing::drain(io);
    ASSERT_TRUE(connection->done && overlapping->done);
    EXPECT_EQ(failureText(connection->error), "Couldn't read " + (home / ".codex/sessions").string() + ".")
        << "the connection reads the Codex home's session logs first";
    EXPECT_EQ(flags().policyUpdates, 0);
    EXPECT_EQ(failureText(overlapping->error), WorkerRuntime::connectionChanging);
    EXPECT_EQ(refusal(workerCommand::ConnectCodexDesktop{}), failureText(connection->error))
        << "the next connection is admitted once the first has failed";

    // A change that another one overlaps: the adapters stay paused until the last one closes. The
    // other one was opened before the engines of a fresh runtime were built, so it holds the
    // native adapters only.
    run(io, runtime->stop());
    runtime = WorkerRuntime::create(cursor, services());
    testing::Gate closing;
    const auto other = holdPolicyChange(closing);
    configure();
    bool openedInside = false;
    std::optional<bool> nativeInside;
    std::function<asio::awaitable<WorkerSnapshot>()> inner = [&]() -> asio::awaitable<WorkerSnapshot> {
        openedInside = (co_await runtime->engine()->flags()).policyUpdates == 1;
        nativeInside = runtime->nativePaused();
        throw Refusal::invalid("inner failed");
    };
    EXPECT_THROW(run(io, runtime->commands().inPolicyChange(
                             {.native = PolicyChange::NativePause::afterEngine}, inner)),
                 Refusal);
    EXPECT_TRUE(openedInside);
    EXPECT_EQ(nativeInside, true);
    EXPECT_EQ(runtime->nativePaused(), true) << "the other change still holds the adapters";
    EXPECT_EQ(flags().policyUpdates, 0);
    closing.open();
    testing::drain(io);
    ASSERT_TRUE(other->done);
    EXPECT_EQ(runtime->nativePaused(), false) << "the last change closed";
}

TEST_F(WorkerRuntimeDispatchTest, ASecondConnectionWhileOneWaitsIsRefusedAndTheNextIsAdmittedAfterItFails) {
    runCodexApp();
    configure();
    profile().identities = {CodexAccountIdentity{.id = "acct-1", .organizationID = std::nullopt}};
    const std::string codexID(CodexDesktop::bundleIdentifier);
    const platform::RunningApplication codex = workspace->runningApplications(codexID).front();
    workspace->onQuit = [this, codexID](pid_t) { workspace->setRunning(codexID, {}); };
    testing::Gate reopening;
    workspace->beforeOpen = [&reopening] { return reopening.wait(); };

    // The first connection has quit Codex and waits for it to reopen.
    const auto first = testing::spawn(io, runtime->perform(workerCommand::ConnectCodexDesktop{}));
    testing::drain(io);
    ASSERT_TRUE(reopening.waiting()) << failureText(first->error);
    EXPECT_EQ(flags().policyUpdates, 1);
    EXPECT_EQ(refusal(workerCommand::ConnectCodexDesktop{}), WorkerRuntime::connectionChanging);
    EXPECT_EQ(workspace->quitRequests.size(), 1u) << "the refused connection touches nothing";

    // Codex does not open again: the first connection fails and gives everything back.
    reopening.open();
    testing::drain(io);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(failureText(first->error), "The application could not be opened.");
    EXPECT_EQ(flags().policyUpdates, 0);
    EXPECT_EQ(runtime->nativePaused(), false);

    // The next connection is admitted and, with Codex reopening and serving its socket, connects.
    workspace->setRunning(codexID, {codex});
    workspace->onOpen = [this, codexID](const testing::FakeWorkspace::OpenRequest& request) {
        testing::writeDesktopFile(codexApp->socket(), "");
        const platform::RunningApplication reopened{.pid = testing::FakeCodexDesktop::codexPid + 1,
                                                    .bundle = request.bundle};
        workspace->setRunning(codexID, {reopened});
        return reopened;
    };
    const WorkerSnapshot connected = perform(workerCommand::ConnectCodexDesktop{});
    EXPECT_EQ(connected.connection, "Connected to Codex service");
    EXPECT_EQ(workspace->quitRequests.size(), 2u);
    EXPECT_EQ(profile().reconnects, 1);
    EXPECT_EQ(flags().policyUpdates, 0);
    EXPECT_NE(refusal(workerCommand::ConnectCodexDesktop{}), WorkerRuntime::connectionChanging)
        << "the next connection is admitted once this one has connected";
}

TEST_F(WorkerRuntimeDispatchTest, OverlappingRoutingChangesHoldTheNativeAdaptersUntilTheLastOneCloses) {
    runCodexApp();
    configure();
    // The registration of a further Codex profile run by the app's tool, whose signed-in account
    // is read through the gate when one is given.
    const auto registration = [this](const std::string& name, testing::Gate* read) {
        const fs::path root = folder / name;
        fs::create_directories(root);
        testing::ScriptedReader& reader = profiles.at(platform::canonicalPath(root.string()));
        reader.account = testing::WorkerFixture::signedIn("acct-" + name);
        if (read)
            reader.beforeAllowance = [read] { return read->wait(); };
        return WorkerCommand(workerCommand::Routing{routingCommand::RegisterCodexContext{
            .dataRoot = root.string(), .executable = codexApp->executable().string()}});
    };
    // The engine's open policy updates, the adapters' pause.
    using Holds = std::tuple<std::int64_t, std::optional<bool>>;
    const auto holds = [this] { return Holds(flags().policyUpdates, runtime->nativePaused()); };

    testing::Gate firstRead;
    testing::Gate secondRead;
    const auto first = testing::spawn(io, runtime->perform(registration("a", &firstRead)));
    testing::drain(io);
    const auto second = testing::spawn(io, runtime->perform(registration("b", &secondRead)));
    testing::drain(io);
    ASSERT_TRUE(firstRead.waiting() && secondRead.waiting());
    EXPECT_EQ(holds(), Holds(2, true));

    // A change that fails while both are open gives back its own hold only.
    EXPECT_EQ(refusal(workerCommand::Routing{routingCommand::Account{AccountContext{}}}), unknownAccountText);
    EXPECT_EQ(holds(), Holds(2, true));

    firstRead.open();
    testing::drain(io);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(failureText(first->error), "(performed)");
    EXPECT_EQ(holds(), Holds(1, true)) << "the second change still holds the adapters";

    secondRead.open();
    testing::drain(io);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(failureText(second->error), "(performed)");
    EXPECT_EQ(holds(), Holds(0, false));

    // The next change is admitted; a pause wished while it is open outlasts it.
    testing::Gate thirdRead;
    const auto third = testing::spawn(io, runtime->perform(registration("c", &thirdRead)));
    testing::drain(io);
    perform(workerCommand::Pause{false});
    EXPECT_EQ(runtime->nativePaused(), true) << "a resume leaves an open change's pause";
    perform(workerCommand::Pause{true});
    thirdRead.open();
    testing::drain(io);
    ASSERT_TRUE(third->done);
    EXPECT_EQ(failureText(third->error), "(performed)");
    EXPECT_EQ(holds(), Holds(0, true));
    perform(workerCommand::Resume{});
    EXPECT_EQ(runtime->nativePaused(), false);

    const WorkerSnapshot answer = perform(workerCommand::Snapshot{});
    ASSERT_TRUE(answer.routing);
    for (const std::string& native : std::vector<std::string>{"acct-a", "acct-b", "acct-c"})
        EXPECT_NE(std::ranges::find(answer.routing->accounts, native, &AccountContext::nativeAccountID),
                  answer.routing->accounts.end())
            << native;
}

// Dispatch with a Cursor runtime whose desktop approvals are on and whose backend, over the
// harness's readers, sees the desktop chat selected in Cursor's app.
class CursorApprovalDispatchTest : public WorkerRuntimeDispatchTest {
public:
    testing::CursorBackendHarness cursorApp;
    const CodexWorkState desktopChat = cursorApp.readChat(testing::CursorBackendHarness::conversation,
                                                          "Desktop chat", AgentExecutionSurface::desktop);

    CursorApprovalDispatchTest() {
        cursorApp.clock->set(clock.now()); // one time for Cursor's readings and the routing engine
        cursorApp.authorize();
        cursorApp.sessions = {desktopChat};
        cursorApp.selectDesktopChat();
    }
    // The backend reads through the harness, which goes first.
    ~CursorApprovalDispatchTest() override { cursor->givenBackend.reset(); }
    CursorApprovalDispatchTest(const CursorApprovalDispatchTest&) = delete;
    CursorApprovalDispatchTest& operator=(const CursorApprovalDispatchTest&) = delete;

    void startCursor() {
        CursorExecutionBackend& started = cursorApp.start(cursorApp.eligibleDesktop(), io.get_executor());
        run(io, started.setPaused(false));
        cursor->givenBackend = std::shared_ptr<CursorExecutionBackend>(std::move(cursorApp.backend));
        cursor->approvalsActive = true;
    }

    // The desktop's account, taken into the inventory by a check that its unconfirmed budget
    // refused, with its included-only billing confirmed.
    void confirmDesktopBudget() {
        const std::optional<RoutingSnapshot> routing = perform(workerCommand::Snapshot{}).routing;
        ASSERT_TRUE(routing);
        const auto desktopAccount =
            std::ranges::find(routing->accounts, AgentProduct::cursor, &AccountContext::product);
        ASSERT_NE(desktopAccount, routing->accounts.end());
        const AccountBudget confirmed{.includedOnlyConfirmed = true,
                                      .caps = {AllowanceCap{.durationMinutes = 300, .percent = 80}}};
        perform(workerCommand::Routing{routingCommand::Budget{
            .accountID = desktopAccount->id, .budget = confirmed, .expected = desktopAccount->budget}});
    }

    WorkerCommand approvalTest() {
        return cursorCommandOf(cursorCommand::ApprovalTest{.thread = ChatDesignation(desktopChat.thread.id),
                                                           .reservationID = uuid(7)});
    }
};

TEST_F(CursorApprovalDispatchTest, TheGatesComeInOrderApprovalCheckScopeThenAvailability) {
    const WorkerCommand nativeSend = workerCommand::Send{
        ChatDesignation(
            "agent:codex:cli:00000000-0000-4000-8000-000000000001:00000000-0000-4000-8000-000000000002"),
        "hi"};
    // Unconfigured: the scope still refuses first; what it admits finds no runtime.
    EXPECT_EQ(refusal(nativeSend), scopeText);
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), unavailableText);

    configure();
    startCursor();
    EXPECT_EQ(refusal(approvalTest()), "Confirm included-only billing for this account");
    confirmDesktopBudget();
    // A check held while the backend reads the allowance is starting; the Cursor runtime then
    // loses its backend, which the check keeps.
    testing::Gate usage;
    cursorApp.whileReadingUsage = [&usage] { return usage.wait(); };
    const auto check = testing::spawn(io, runtime->perform(approvalTest()));
    testing::drain(io);
    ASSERT_TRUE(usage.waiting()) << failureText(check->error);
    const std::shared_ptr<CursorExecutionBackend> backend = std::exchange(cursor->givenBackend, nullptr);
    // Exactly these pass the first gate; what each meets afterwards is its own.
    const std::vector<std::pair<WorkerCommand, std::string>> admitted = {
        {workerCommand::Snapshot{}, "(performed)"},
        {workerCommand::Discover{}, "(performed)"},
        {workerCommand::Cancel{uuid(9)}, "This action may already have been submitted; it cannot be unsent"},
        {workerCommand::Pause{false}, "(performed)"},
        {workerCommand::PauseUntil{}, "(performed)"},
        {workerCommand::CancelApproval{"p"}, "(performed)"},
        {cursorCommandOf(cursorCommand::Discover{}), std::string(WorkerRuntime::cursorUnavailable)},
        {workerCommand::Stop{}, "(performed)"},
    };
    for (const auto& [command, expected] : admitted)
        EXPECT_EQ(refusal(command), expected) << json::encodeText(command);
    const std::vector<WorkerCommand> refused = {
        workerCommand::Resume{},
        workerCommand::WorkCurrent{},
        workerCommand::Configure{ContinuationConfiguration{}},
        cursorCommandOf(cursorCommand::RefreshUsage{}),
        nativeSend, // refused by the scope too, but the approval check speaks first
        workerCommand::PrepareCodexDesktopChat{"/tmp", uuid(3)},
    };
    for (const WorkerCommand& command : refused)
        EXPECT_EQ(refusal(command), approvalCheckText) << json::encodeText(command);

    cursor->givenBackend = backend;
    usage.open();
    testing::drain(io);
    ASSERT_TRUE(check->done);
    run(io, runtime->stop());
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), unavailableText);
}

TEST_F(CursorApprovalDispatchTest, AFailedApprovalCheckLetsTheNextConfigureIn) {
    configure();
    startCursor();
    const WorkerCommand reconfigure =
        workerCommand::Configure{perform(workerCommand::Snapshot{}).configuration};
    const auto checkFailedAndClosed = [&](const std::string& expected) {
        EXPECT_EQ(flags().policyUpdates, 0) << expected;
        EXPECT_EQ(refusal(reconfigure), "(performed)") << expected;
        EXPECT_TRUE(cursorApp.delivered.empty()) << expected;
    };

    // The desktop's account, taken into the inventory by the check, has no confirmed budget yet:
    // the routing engine refuses it.
    const std::string unconfirmed = "Confirm included-only billing for this account";
    EXPECT_EQ(refusal(approvalTest()), unconfirmed);
    checkFailedAndClosed(unconfirmed);
    confirmDesktopBudget();

    // A pause while the backend reads the allowance stops the check before anything is sent; while
    // the check starts, only the commands that cannot disturb it pass.
    testing::Gate usage;
    cursorApp.whileReadingUsage = [&usage] { return usage.wait(); };
    const auto check = testing::spawn(io, runtime->perform(approvalTest()));
    testing::drain(io);
    ASSERT_TRUE(usage.waiting()) << failureText(check->error);
    EXPECT_EQ(flags().policyUpdates, 1);
    EXPECT_EQ(refusal(reconfigure), approvalCheckText);
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), "(performed)");
    EXPECT_EQ(refusal(workerCommand::Pause{true}), "(performed)");
    usage.open();
    testing::drain(io);
    ASSERT_TRUE(check->done);
    const std::string stopped = "Approval check stopped before submission";
    EXPECT_EQ(failureText(check->error), stopped);
    checkFailedAndClosed(stopped);

    // Resumed, on a locked console.
    perform(workerCommand::Resume{});
    session->interactive = false;
    const std::string selectChat = "Select one idle, verified local Cursor chat";
    EXPECT_EQ(refusal(approvalTest()), selectChat);
    checkFailedAndClosed(selectChat);

    // Unlocked again, the check is admitted and submits its prompt.
    session->interactive = true;
    EXPECT_EQ(refusal(approvalTest()), "(performed)");
    EXPECT_EQ(cursorApp.delivered.size(), 1u);
    EXPECT_EQ(refusal(reconfigure), "(performed)") << "the check that started lets the next configure in";
}

TEST_F(WorkerRuntimeDispatchTest, CursorCommandsNeedTheCursorBackend) {
    configure();
    for (const CursorCommand& command : std::vector<CursorCommand>{
             cursorCommand::Discover{}, cursorCommand::InspectDesktopCreation{ChatDesignation("cursor-chat")},
             cursorCommand::ApprovalTest{ChatDesignation("cursor-chat"), uuid(4)},
             cursorCommand::Configure{false, true}})
        EXPECT_EQ(refusal(cursorCommandOf(command)), WorkerRuntime::cursorUnavailable);
    EXPECT_EQ(refusal(cursorCommandOf(cursorCommand::Configure{true, true})), scopeText);
    EXPECT_EQ(refusal(workerCommand::Configure{perform(workerCommand::Snapshot{}).configuration}),
              "(performed)")
        << "no refused check is left starting";
}

TEST_F(WorkerRuntimeDispatchTest, EveryAnswerIsCompletedWithWhatOnlyTheRuntimeKnows) {
    configure();
    WorkerSnapshot answer = perform(workerCommand::Snapshot{});
    ASSERT_TRUE(answer.codexDesktopPreparations);
    EXPECT_TRUE(answer.codexDesktopPreparations->empty()) << "no preparation file";
    EXPECT_TRUE(answer.routing);
    ASSERT_TRUE(answer.nativeQualificationHolds);
    EXPECT_TRUE(answer.nativeQualificationHolds->empty());
    EXPECT_TRUE(answer.cursor) << "the Cursor runtime's snapshot";
    EXPECT_FALSE(answer.desktopAvailable) << "no refresh yet";
    EXPECT_FALSE(answer.desktopPollTiming);

    refresh();
    answer = perform(workerCommand::Snapshot{});
    EXPECT_EQ(answer.desktopAvailable, true);
    ASSERT_TRUE(answer.desktopPollTiming);
    EXPECT_EQ(answer.desktopPollTiming->finishedAt, clock.now());

    // A preparation file that another user owns gives no field at all.
    std::ofstream(paths.codexDesktopPreparations())
        << R"({"version":1,"owner":)" << ::getuid() + 1 << R"(,"value":[]})";
    EXPECT_FALSE(perform(workerCommand::Snapshot{}).codexDesktopPreparations);
}

} // namespace
} // namespace corvane::workerRuntimeDispatchTests
