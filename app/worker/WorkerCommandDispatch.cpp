#include "app/worker/WorkerCommandDispatch.hpp"

#include "app/CursorRuntime.hpp"
#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/RuntimeProcedureHost.hpp"
#include "app/worker/WorkerProcedures.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Refusal.hpp"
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

// Whether a routing command keeps the native adapters paused while it runs.
bool pausesNativeAdapters(const RoutingCommand& command) {
    namespace routing = routingCommand;
    return !std::holds_alternative<routing::QualifyCodexContext>(command) &&
           !std::holds_alternative<routing::PrepareCLI>(command) &&
           !std::holds_alternative<routing::QualifyCLI>(command) &&
           !std::holds_alternative<routing::ResolveNativeQualification>(command);
}

// The command below is built outside the coroutines: GCC 12 destroys the temporaries of an
// aggregate initialised inside one twice.

workerCommand::Configure configureCommand(ContinuationConfiguration configuration) {
    return workerCommand::Configure{std::move(configuration)};
}

} // namespace

WorkerCommandDispatch::WorkerCommandDispatch(std::shared_ptr<WorkerRuntime> runtime)
    : runtime_(std::move(runtime))
    , guards_(runtime_->guards_) {}

std::shared_ptr<const WorkerProcedures> WorkerCommandDispatch::procedures() const {
    return std::make_shared<const WorkerProcedures>(std::make_shared<RuntimeProcedureHost>(runtime_),
                                                    runtime_->services_);
}

void WorkerCommandDispatch::requireGates(const WorkerCommand& command,
                                         bool admittedDuringApprovalCheck) const {
    guards_.require(command, admittedDuringApprovalCheck, !runtime_->stopping_ && runtime_->engine_);
}

asio::awaitable<WorkerSnapshot>
WorkerCommandDispatch::inPolicyChange(PolicyChange change,
                                      std::function<asio::awaitable<WorkerSnapshot>()> procedure) {
    co_return co_await withPolicyChange(runtime_, change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::connectDesktop() {
    if (guards_.desktopConnectionInFlight || !runtime_->readers_)
        refuse(WorkerRuntime::connectionChanging);
    guards_.desktopConnectionInFlight = true;
    std::function<asio::awaitable<WorkerSnapshot>()> procedure = [procedures = procedures()] {
        return procedures->desktopConnection();
    };
    co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerCommandGates::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot>
WorkerCommandDispatch::prepareDesktopChat(workerCommand::PrepareCodexDesktopChat command) {
    // No work queue engine exists, so managed work never holds the desktop.
    // The session is asked off this thread; the gates are read again once it has answered.
    const bool interactive = co_await runtime_->desktopInteractive();
    if (guards_.desktopConnectionInFlight || !runtime_->readers_ || !runtime_->routing_ ||
        guards_.desiredPause || !interactive)
        refuse(WorkerRuntime::chatSetupWaits);
    guards_.desktopConnectionInFlight = true;
    std::function<asio::awaitable<WorkerSnapshot>()> procedure = [procedures = procedures(),
                                                                  command = std::move(command)] {
        return procedures->desktopChatPreparation(command);
    };
    co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerCommandGates::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::configure(ContinuationConfiguration configuration) {
    configuration.paused = guards_.desiredPause;
    configuration.cursorRecoveryEnabled = guards_.desiredCursorRecovery;
    const workerCommand::Configure overridden = configureCommand(std::move(configuration));
    co_return co_await engineCommand(overridden);
}

asio::awaitable<void> WorkerCommandDispatch::followPause(bool paused) {
    guards_.desiredPause = paused;
    co_await runtime_->cursor_->setPaused(paused);
    // A policy change in progress keeps the native adapters paused through a resume.
    co_await runtime_->setNativePaused(paused || guards_.nativePolicyUpdates > 0);
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::work(workerCommand::Work command) {
    const std::shared_ptr<ContinuationEngine> engine = runtime_->engine_;
    if (!std::holds_alternative<workQueueCommand::Configure>(command.command))
        co_return co_await engine->command(std::move(command));
    // The work queue's configuration: the engine with the command, inside the policy change.
    std::function<asio::awaitable<WorkerSnapshot>()> configure = [engine, command] {
        return engine->command(command);
    };
    co_return co_await inPolicyChange(PolicyChange{.native = PolicyChange::NativePause::beforeEngine},
                                      std::move(configure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::routing(RoutingCommand command) {
    if (!runtime_->routing_)
        refuse(WorkerRuntime::routingUnavailable);
    const PolicyChange change{.native = pausesNativeAdapters(command) ? PolicyChange::NativePause::afterEngine
                                                                      : PolicyChange::NativePause::none};
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = procedures(), command = std::move(command)] { return procedures->routing(command); };
    co_return co_await inPolicyChange(change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::cursor(CursorCommand command) {
    if (!runtime_->cursor_->backend())
        refuse(WorkerRuntime::cursorUnavailable);
    if (auto* test = std::get_if<cursorCommand::ApprovalTest>(&command)) {
        if (!runtime_->cursor_->desktopApprovalsActive())
            refuse(WorkerRuntime::approvalsOff);
        if (!runtime_->routing_)
            refuse(WorkerRuntime::accountPolicyUnavailable);
        guards_.approvalTestStarting = true;
        std::function<asio::awaitable<WorkerSnapshot>()> procedure = [procedures = procedures(),
                                                                      check = std::move(*test)] {
            return procedures->approvalCheck(check);
        };
        co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerCommandGates::approvalTestStarting},
                                          std::move(procedure));
    }
    // The Cursor case table, its desktop gates and the account inventory after the commands that
    // change what Cursor shows.
    const std::shared_ptr<const WorkerProcedures> cursor = procedures();
    co_return co_await cursor->cursor(std::move(command));
}

} // namespace corvane
