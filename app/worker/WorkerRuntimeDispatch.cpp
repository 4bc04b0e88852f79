// Dispatch of worker commands: the gates, the choice of what performs each command, the pause
// family, the configuration override and the Cursor commands.
#include "app/CursorRuntime.hpp"
#include "app/worker/CursorProcedures.hpp"
#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/RuntimeProcedureHost.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

[[noreturn]] void refuse(std::string_view text) {
    throw Refusal::unavailable(std::string(text));
}

// The commands that pass while a Cursor approval check starts.
bool admittedDuringApprovalCheck(const WorkerCommand& command) {
    namespace worker = workerCommand;
    if (const auto* cursor = std::get_if<worker::Cursor>(&command))
        return std::holds_alternative<cursorCommand::Discover>(cursor->command);
    return std::holds_alternative<worker::Snapshot>(command) ||
           std::holds_alternative<worker::Discover>(command) ||
           std::holds_alternative<worker::Cancel>(command) ||
           std::holds_alternative<worker::Pause>(command) ||
           std::holds_alternative<worker::PauseUntil>(command) ||
           std::holds_alternative<worker::Stop>(command) ||
           std::holds_alternative<worker::CancelApproval>(command);
}

// Whether a routing command keeps the native adapters paused while it runs.
bool pausesNativeAdapters(const RoutingCommand& command) {
    namespace routing = routingCommand;
    return !std::holds_alternative<routing::QualifyCodexContext>(command) &&
           !std::holds_alternative<routing::PrepareCLI>(command) &&
           !std::holds_alternative<routing::QualifyCLI>(command) &&
           !std::holds_alternative<routing::ResolveNativeQualification>(command);
}

// The commands below are built outside the coroutines: GCC 12 destroys the temporaries of an
// aggregate initialised inside one twice.

WorkerCommand configureCommand(ContinuationConfiguration configuration) {
    return workerCommand::Configure{std::move(configuration)};
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::perform(WorkerCommand command) {
    // A command under way keeps the runtime.
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    // While the engines are being built (the journal may take a while to restore), commands wait
    // for them rather than find them missing or half restored.
    while (configuring_)
        co_await configured_.wait();
    requireGates(command);
    WorkerSnapshot answer = co_await dispatch(std::move(command));
    co_return co_await completeSnapshot(std::move(answer));
}

void WorkerRuntime::requireGates(const WorkerCommand& command) const {
    if (guards_.approvalTestStarting && !admittedDuringApprovalCheck(command))
        refuse(approvalCheckStarting);
    if (!V1ReleaseScope::allows(command))
        refuse(V1ReleaseScope::unavailable);
    if (stopping_ || !engine_)
        refuse(automationUnavailable);
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::dispatch(WorkerCommand command) {
    namespace worker = workerCommand;
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    if (std::holds_alternative<worker::ConnectCodexDesktop>(command)) {
        if (guards_.desktopConnectionInFlight || !readers_)
            refuse(connectionChanging);
        guards_.desktopConnectionInFlight = true;
        co_return co_await procedureInPolicyChange(std::move(command),
                                                   PolicyChange{.flag = &Guards::desktopConnectionInFlight});
    }
    if (std::holds_alternative<worker::PrepareCodexDesktopChat>(command)) {
        // No work queue engine exists, so managed work never holds the desktop.
        // The session is asked off this thread; the gates are read again once it has answered.
        const bool interactive = co_await desktopInteractive();
        if (guards_.desktopConnectionInFlight || !readers_ || !routing_ || guards_.desiredPause ||
            !interactive)
            refuse(chatSetupWaits);
        guards_.desktopConnectionInFlight = true;
        co_return co_await procedureInPolicyChange(std::move(command),
                                                   PolicyChange{.flag = &Guards::desktopConnectionInFlight});
    }
    if (const auto* configure = std::get_if<worker::Configure>(&command)) {
        // Pausing goes through the pause family and Cursor recovery through the Cursor command.
        ContinuationConfiguration configuration = configure->configuration;
        configuration.paused = guards_.desiredPause;
        configuration.cursorRecoveryEnabled = guards_.desiredCursorRecovery;
        const WorkerCommand overridden = configureCommand(std::move(configuration));
        co_return co_await engine->command(overridden);
    }
    if (std::holds_alternative<worker::Pause>(command) ||
        std::holds_alternative<worker::PauseUntil>(command) ||
        std::holds_alternative<worker::Stop>(command) || std::holds_alternative<worker::Resume>(command))
        co_return co_await pauseFamily(command);
    if (std::holds_alternative<worker::Work>(command))
        co_return co_await performWork(std::move(command));
    if (auto* cursor = std::get_if<worker::Cursor>(&command)) {
        if (!cursor_->backend())
            refuse(cursorUnavailable);
        co_return co_await performCursor(std::move(cursor->command));
    }
    if (const auto* routing = std::get_if<worker::Routing>(&command)) {
        if (!routing_)
            refuse(routingUnavailable);
        const PolicyChange change{.native = pausesNativeAdapters(routing->command)
                                                ? PolicyChange::NativePause::afterEngine
                                                : PolicyChange::NativePause::none};
        co_return co_await procedureInPolicyChange(std::move(command), change);
    }
    // Everything else is the continuation engine's: queries, sends, timers, cancellations.
    co_return co_await engine->command(std::move(command));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::procedureInPolicyChange(WorkerCommand command,
                                                                       PolicyChange change) {
    std::function<asio::awaitable<WorkerSnapshot>()> procedure = [this, command] {
        return performProcedure(command);
    };
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    co_return co_await withPolicyChange(self, change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::pauseFamily(const WorkerCommand& command) {
    namespace worker = workerCommand;
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    bool paused = true; // pauseUntil (dated or not) and stop
    if (const auto* pause = std::get_if<worker::Pause>(&command))
        paused = pause->paused;
    else if (std::holds_alternative<worker::Resume>(command))
        paused = false;
    guards_.desiredPause = paused;
    co_await cursor_->setPaused(paused);
    // A policy change in progress keeps the native adapters paused through a resume.
    co_await setNativePaused(paused || guards_.nativePolicyUpdates > 0);
    co_return co_await engine->command(command);
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::performWork(WorkerCommand command) {
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    const auto& work = std::get<workerCommand::Work>(command);
    if (!std::holds_alternative<workQueueCommand::Configure>(work.command))
        co_return co_await engine->command(std::move(command));
    // The work queue's configuration: the engine with the command, inside the policy change.
    std::function<asio::awaitable<WorkerSnapshot>()> configure = [engine, command] {
        return engine->command(command);
    };
    const PolicyChange change{.native = PolicyChange::NativePause::beforeEngine};
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    co_return co_await withPolicyChange(self, change, std::move(configure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::performCursor(CursorCommand command) {
    if (std::holds_alternative<cursorCommand::ApprovalTest>(command)) {
        if (!cursor_->desktopApprovalsActive())
            refuse(approvalsOff);
        if (!routing_)
            refuse(accountPolicyUnavailable);
        guards_.approvalTestStarting = true;
        WorkerCommand check = workerCommand::Cursor{command};
        co_return co_await procedureInPolicyChange(std::move(check),
                                                   PolicyChange{.flag = &Guards::approvalTestStarting});
    }
    // The Cursor case table, its desktop gates and the account inventory after the commands that
    // change what Cursor shows.
    CursorProcedures procedures(std::make_shared<RuntimeProcedureHost>(shared_from_this()),
                                CursorProcedures::Services{services_.desktop.session});
    co_return co_await procedures.perform(std::move(command));
}

} // namespace corvane
