// Dispatch of worker commands: the gates, the choice of what performs each command, the pause
// family, the configuration override and the Cursor commands.
#include "app/CursorRuntime.hpp"
#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/cursor/CursorQualificationPrompt.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "domain/work/V1ReleaseScope.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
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
    throw ContinuationFailure::unavailable(std::string(text));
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

// The worker command that performs a Cursor command about one continuation action or chat.
WorkerCommand workerEquivalent(const CursorCommand& command) {
    namespace cursor = cursorCommand;
    namespace worker = workerCommand;
    if (const auto* send = std::get_if<cursor::Send>(&command))
        return worker::Send{send->thread, send->message};
    if (const auto* schedule = std::get_if<cursor::Schedule>(&command))
        return worker::Schedule{schedule->thread, schedule->message, schedule->minutes};
    if (const auto* cancel = std::get_if<cursor::Cancel>(&command))
        return worker::Cancel{cancel->id};
    return worker::Expedite{std::get<cursor::Expedite>(command).id};
}

// The Cursor qualification prompt sent by a qualification command, and its send.
struct QualificationSend {
    std::string thread;
    std::string prompt;
    bool permission = false;
    WorkerCommand send;
};

QualificationSend qualificationSend(const CursorCommand& command) {
    namespace cursor = cursorCommand;
    const bool permission = std::holds_alternative<cursor::PermissionQualification>(command);
    std::string thread = permission ? std::get<cursor::PermissionQualification>(command).thread
                                    : std::get<cursor::Qualification>(command).thread;
    std::string prompt(permission ? CursorQualificationPrompt::permission
                                  : CursorQualificationPrompt::delivery);
    WorkerCommand send = workerCommand::Send{thread, prompt};
    return {std::move(thread), std::move(prompt), permission, std::move(send)};
}

WorkQueueConfiguration legacyConfiguration(const WorkerSnapshot& snapshot) {
    return snapshot.workQueue ? snapshot.workQueue->configuration : WorkQueueConfiguration{};
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::perform(WorkerCommand command) {
    // A command under way keeps the runtime.
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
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
        if (guards_.desktopConnectionInFlight || !readers_ || !routing_ || guards_.desiredPause ||
            !desktopInteractive())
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
    namespace cursor = cursorCommand;
    namespace worker = workerCommand;
    using SetupAction = CursorDesktopCreation::SetupAction;
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    const std::shared_ptr<CursorExecutionBackend> backend = cursor_->backend();
    // No work queue engine exists, so the desktop gates of the creation and usage commands pass.
    if (std::holds_alternative<cursor::Discover>(command)) {
        co_await backend->refresh(true);
        co_return co_await cursorAnswer(true);
    }
    if (const auto* inspect = std::get_if<cursor::InspectDesktopCreation>(&command)) {
        co_await cursor_->inspectDesktopCreation(inspect->thread, std::nullopt);
    } else if (const auto* environment = std::get_if<cursor::InspectDesktopCreationEnvironment>(&command)) {
        co_await cursor_->inspectDesktopCreation(environment->thread, SetupAction::environmentMenu);
    } else if (const auto* local = std::get_if<cursor::SelectDesktopCreationLocalEnvironment>(&command)) {
        co_await cursor_->inspectDesktopCreation(local->thread, SetupAction::localEnvironment);
    } else if (const auto* repositories = std::get_if<cursor::InspectDesktopCreationRepositories>(&command)) {
        co_await cursor_->inspectDesktopCreation(repositories->thread, SetupAction::repositories);
    } else if (const auto* create = std::get_if<cursor::CreateDesktop>(&command)) {
        co_await backend->prepareDesktop(create->thread, create->reservationID);
    } else if (const auto* review = std::get_if<cursor::ReviewDesktopCreationNotPressed>(&command)) {
        co_await backend->reviewDesktopCreationNotPressed(review->reservationID, review->reason);
    } else if (std::holds_alternative<cursor::RefreshUsage>(command)) {
        co_await backend->refreshUsageForQualification();
        co_return co_await cursorAnswer(true);
    } else if (const auto* configure = std::get_if<cursor::Configure>(&command)) {
        // The approvals switch was saved by the control-socket handler before it came here.
        guards_.desiredCursorRecovery = configure->recovery;
        ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
        configuration.cursorRecoveryEnabled = configure->recovery;
        const WorkerCommand changed = configureCommand(std::move(configuration));
        co_await engine->command(changed);
    } else if (std::holds_alternative<cursor::Send>(command) ||
               std::holds_alternative<cursor::Schedule>(command) ||
               std::holds_alternative<cursor::Cancel>(command) ||
               std::holds_alternative<cursor::Expedite>(command)) {
        const WorkerCommand equivalent = workerEquivalent(command);
        co_await engine->command(equivalent);
    } else if (const auto* bind = std::get_if<cursor::BindAccount>(&command)) {
        co_await backend->bindAccount(bind->accountID);
        co_return co_await cursorAnswer(true);
    } else if (const auto* usage = std::get_if<cursor::QualifyUsage>(&command)) {
        co_await backend->qualifyUsage(usage->includedMonthlyLimitCents);
        co_return co_await cursorAnswer(true);
    } else if (std::holds_alternative<cursor::Qualification>(command) ||
               std::holds_alternative<cursor::PermissionQualification>(command)) {
        const QualificationSend qualification = qualificationSend(command);
        const std::optional<Uuid> noApprovalTest;
        co_await backend->prepareQualification(qualification.thread, qualification.prompt,
                                               qualification.permission, noApprovalTest);
        co_await engine->command(qualification.send);
    } else if (const auto* capture = std::get_if<cursor::QualifyDesktopApproval>(&command)) {
        co_await cursor_->qualifyDesktopApproval(capture->capture);
    } else if (std::holds_alternative<cursor::ApprovalTest>(command)) {
        guards_.approvalTestStarting = true;
        if (!cursor_->desktopApprovalsActive()) {
            guards_.approvalTestStarting = false;
            refuse(approvalsOff);
        }
        if (!routing_) {
            guards_.approvalTestStarting = false;
            refuse(accountPolicyUnavailable);
        }
        WorkerCommand check = workerCommand::Cursor{command};
        co_await procedureInPolicyChange(std::move(check),
                                         PolicyChange{.flag = &Guards::approvalTestStarting});
    } else if (std::holds_alternative<cursor::QualifyCurrentDesktopApproval>(command)) {
        co_await cursor_->qualifyCurrentDesktopApproval();
    }
    co_return co_await cursorAnswer(false);
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::cursorAnswer(bool inventory) {
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    WorkerSnapshot snapshot = co_await engine->snapshot();
    if (!inventory)
        co_return snapshot;
    WorkQueueConfiguration legacy = legacyConfiguration(snapshot);
    co_await inventoryCursorAccounts(std::move(legacy), snapshot.configuration);
    co_return co_await engine->snapshot();
}

} // namespace corvane
