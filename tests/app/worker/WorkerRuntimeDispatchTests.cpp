// The gates of worker command dispatch, the pause family, the configuration override, the
// policy-change bracket around the procedures, and the completion of every answer.
#include "app/worker/PolicyChangeBracket.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/V1ReleaseScope.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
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

TEST_F(WorkerRuntimeDispatchTest, TheGatesComeInOrderApprovalCheckScopeThenAvailability) {
    const WorkerCommand nativeSend = workerCommand::Send{
        "agent:codex:cli:00000000-0000-4000-8000-000000000001:00000000-0000-4000-8000-000000000002", "hi"};
    // Unconfigured: the scope still refuses first; what it admits finds no runtime.
    EXPECT_EQ(refusal(nativeSend), scopeText);
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), unavailableText);

    configure();
    runtime->guards().approvalTestStarting = true;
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

    runtime->guards().approvalTestStarting = false;
    run(io, runtime->stop());
    EXPECT_EQ(refusal(workerCommand::Snapshot{}), unavailableText);
}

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
    for (const Case& tested : cases) {
        runtime->guards().nativePolicyUpdates = tested.openChanges;
        const WorkerSnapshot answer = perform(tested.command);
        EXPECT_EQ(runtime->guards().desiredPause, tested.desiredPause) << json::encodeText(tested.command);
        EXPECT_EQ(runtime->nativePaused(), tested.nativePaused) << json::encodeText(tested.command);
        EXPECT_EQ(answer.configuration.paused || answer.configuration.stopped, tested.desiredPause);
        // The Cursor runtime is told before the engine; its snapshot completes the answer.
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2],
                  std::string("cursor.setPaused(") + (tested.desiredPause ? "true" : "false") + ")");
    }
}

TEST_F(WorkerRuntimeDispatchTest, ThePolicyChangeClosesOnFailureAndResumesOnlyWhenNothingElseHoldsThePause) {
    configure();
    // The procedures are not built yet: each passes dispatch's gates, runs inside the bracket and
    // is refused; the bracket is closed after it.
    const WorkerCommand account = workerCommand::Routing{routingCommand::Account{AccountContext{}}};
    EXPECT_EQ(refusal(account), unavailableText);
    EXPECT_EQ(runtime->guards().nativePolicyUpdates, 0);
    EXPECT_EQ(runtime->nativePaused(), false);
    EXPECT_EQ(flags().policyUpdates, 0);

    perform(workerCommand::Pause{true});
    EXPECT_EQ(refusal(account), unavailableText);
    EXPECT_EQ(runtime->nativePaused(), true) << "the runtime still wishes to pause";

    perform(workerCommand::Pause{false});
    EXPECT_EQ(refusal(workerCommand::ConnectCodexDesktop{}), unavailableText);
    EXPECT_FALSE(runtime->guards().desktopConnectionInFlight);
    EXPECT_EQ(flags().policyUpdates, 0);
    runtime->guards().desktopConnectionInFlight = true;
    EXPECT_EQ(refusal(workerCommand::ConnectCodexDesktop{}), WorkerRuntime::connectionChanging);

    // A change that another one overlaps: the adapters stay paused until the last one closes.
    runtime->guards().desktopConnectionInFlight = false;
    bool openedInside = false;
    std::int64_t nativeInside = 0;
    std::function<asio::awaitable<WorkerSnapshot>()> inner = [&]() -> asio::awaitable<WorkerSnapshot> {
        openedInside = (co_await runtime->engine()->flags()).policyUpdates == 1;
        nativeInside = runtime->guards().nativePolicyUpdates;
        throw ContinuationFailure::invalid("inner failed");
    };
    runtime->guards().nativePolicyUpdates = 1; // another change is open
    EXPECT_THROW(
        run(io, withPolicyChange(runtime, {.native = PolicyChange::NativePause::afterEngine}, inner)),
        ContinuationFailure);
    EXPECT_TRUE(openedInside);
    EXPECT_EQ(nativeInside, 2);
    EXPECT_EQ(runtime->guards().nativePolicyUpdates, 1);
    EXPECT_EQ(runtime->nativePaused(), true);
    EXPECT_EQ(flags().policyUpdates, 0);
}

TEST_F(WorkerRuntimeDispatchTest, CursorCommandsNeedTheCursorBackend) {
    configure();
    for (const CursorCommand& command : std::vector<CursorCommand>{
             cursorCommand::Discover{}, cursorCommand::InspectDesktopCreation{"cursor-chat"},
             cursorCommand::ApprovalTest{"cursor-chat", uuid(4)}, cursorCommand::Configure{false, true}})
        EXPECT_EQ(refusal(cursorCommandOf(command)), WorkerRuntime::cursorUnavailable);
    EXPECT_EQ(refusal(cursorCommandOf(cursorCommand::Configure{true, true})), scopeText);
    EXPECT_FALSE(runtime->guards().approvalTestStarting);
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
