#include "app/worker/WorkerCommandDispatch.hpp"

#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerProcedures.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <exception>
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

// Raises the count of open native-policy changes; answers the native adapters' pause.
bool holdNativeAdapters(WorkerCommandGates& gates) {
    ++gates.nativePolicyUpdates;
    return true;
}

// Lowers the count again; the adapters resume only when no change is left open and the runtime
// does not wish to pause.
bool releaseNativeAdapters(WorkerCommandGates& gates) {
    --gates.nativePolicyUpdates;
    return gates.nativePolicyUpdates > 0 || gates.desiredPause;
}

// The command below is built outside the coroutines: GCC 12 destroys the temporaries of an
// aggregate initialised inside one twice.

workerCommand::Configure configureCommand(ContinuationConfiguration configuration) {
    return workerCommand::Configure{std::move(configuration)};
}

} // namespace

WorkerCommandDispatch::WorkerCommandDispatch(std::weak_ptr<WorkerProcedureHost> host, WorkerServices services)
    : host_(std::move(host))
    , services_(std::move(services)) {}

std::shared_ptr<WorkerProcedureHost> WorkerCommandDispatch::host() const {
    return host_.lock();
}

std::shared_ptr<const WorkerProcedures> WorkerCommandDispatch::procedures() const {
    return std::make_shared<const WorkerProcedures>(host(), services_);
}

void WorkerCommandDispatch::requireGates(const WorkerCommand& command,
                                         bool admittedDuringApprovalCheck) const {
    const std::shared_ptr<WorkerProcedureHost> runtime = host();
    gates_.require(command, admittedDuringApprovalCheck, !runtime->stopping() && runtime->engine());
}

asio::awaitable<WorkerSnapshot>
WorkerCommandDispatch::inPolicyChange(PolicyChange change,
                                      std::function<asio::awaitable<WorkerSnapshot>()> procedure) {
    // The command keeps the runtime, and the engine told of the opening is the one told of the
    // closing.
    const std::shared_ptr<WorkerProcedureHost> runtime = host();
    const std::shared_ptr<ContinuationEngine> engine = runtime->engine();
    bool engineOpened = false;
    bool nativeHeld = false;
    std::exception_ptr failure;
    WorkerSnapshot answer;
    try {
        if (change.native == PolicyChange::NativePause::beforeEngine) {
            nativeHeld = true;
            co_await runtime->setNativePaused(holdNativeAdapters(gates_));
        }
        if (engine) {
            engineOpened = true;
            co_await engine->policyUpdate(true);
        }
        if (change.native == PolicyChange::NativePause::afterEngine) {
            nativeHeld = true;
            co_await runtime->setNativePaused(holdNativeAdapters(gates_));
        }
        answer = co_await procedure();
    } catch (...) {
        failure = std::current_exception();
    }
    if (nativeHeld)
        co_await runtime->setNativePaused(releaseNativeAdapters(gates_));
    if (engineOpened)
        co_await engine->policyUpdate(false);
    if (change.flag)
        gates_.*change.flag = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::connectDesktop() {
    if (gates_.desktopConnectionInFlight || !host()->codexBackend())
        refuse(connectionChanging);
    gates_.desktopConnectionInFlight = true;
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
    const bool interactive = co_await services_.desktopInteractive();
    if (gates_.desktopConnectionInFlight || !host()->codexBackend() || !host()->routing() ||
        gates_.desiredPause || !interactive)
        refuse(chatSetupWaits);
    gates_.desktopConnectionInFlight = true;
    std::function<asio::awaitable<WorkerSnapshot>()> procedure = [procedures = procedures(),
                                                                  command = std::move(command)] {
        return procedures->desktopChatPreparation(command);
    };
    co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerCommandGates::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::configure(ContinuationConfiguration configuration) {
    configuration.paused = gates_.desiredPause;
    configuration.cursorRecoveryEnabled = gates_.desiredCursorRecovery;
    const workerCommand::Configure overridden = configureCommand(std::move(configuration));
    co_return co_await engineCommand(overridden);
}

asio::awaitable<void> WorkerCommandDispatch::followPause(bool paused) {
    gates_.desiredPause = paused;
    co_await host()->cursor()->setPaused(paused);
    // A policy change in progress keeps the native adapters paused through a resume.
    co_await host()->setNativePaused(paused || gates_.nativePolicyUpdates > 0);
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::work(workerCommand::Work command) {
    const std::shared_ptr<ContinuationEngine> engine = host()->engine();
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
    if (!host()->routing())
        refuse(routingUnavailable);
    const PolicyChange change{.native = pausesNativeAdapters(command) ? PolicyChange::NativePause::afterEngine
                                                                      : PolicyChange::NativePause::none};
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = procedures(), command = std::move(command)] { return procedures->routing(command); };
    co_return co_await inPolicyChange(change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::cursor(CursorCommand command) {
    if (!host()->cursor()->backend())
        refuse(cursorUnavailable);
    if (auto* test = std::get_if<cursorCommand::ApprovalTest>(&command)) {
        if (!host()->cursor()->desktopApprovalsActive())
            refuse(approvalsOff);
        if (!host()->routing())
            refuse(accountPolicyUnavailable);
        gates_.approvalTestStarting = true;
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
