#include "app/worker/WorkerCommandDispatch.hpp"

#include "app/CursorRuntime.hpp"
#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/RuntimeProcedureHost.hpp"
#include "app/worker/WorkerProcedures.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Overloaded.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

namespace worker = workerCommand;

[[noreturn]] void refuse(std::string_view text) {
    throw Refusal::unavailable(std::string(text));
}

template <class Case, class... Cases>
constexpr bool isOneOf = (std::same_as<Case, Cases> || ...);

// Whether the command passes while a Cursor approval check starts: only those that cannot
// disturb it.
template <class Case>
bool admittedDuringApprovalCheck(const Case& command) {
    if constexpr (std::same_as<Case, worker::Cursor>)
        return std::holds_alternative<cursorCommand::Discover>(command.command);
    else
        return isOneOf<Case, worker::Snapshot, worker::Discover, worker::Cancel, worker::Pause,
                       worker::PauseUntil, worker::Stop, worker::CancelApproval>;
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

// Performed by the engine it names, which the command keeps.
asio::awaitable<WorkerSnapshot> engineCommand(std::shared_ptr<ContinuationEngine> engine,
                                              WorkerCommand command) {
    co_return co_await engine->command(std::move(command));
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
    if (guards_.approvalTestStarting && !admittedDuringApprovalCheck)
        refuse(WorkerRuntime::approvalCheckStarting);
    V1ReleaseScope::require(command);
    if (runtime_->stopping_ || !runtime_->engine_)
        refuse(WorkerRuntime::automationUnavailable);
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::dispatch(WorkerCommand command) {
    const auto gated = [this, &command](const auto& alternative) {
        requireGates(command, admittedDuringApprovalCheck(alternative));
    };
    const auto pausing = [this, &command](bool paused) { return pauseFamily(paused, std::move(command)); };
    // Everything without a case of its own is the continuation engine's: queries, sends, timers,
    // cancellations.
    const auto toEngine = [this, &command] { return engineCommand(runtime_->engine_, std::move(command)); };
    return std::visit(Overloaded{
                          [&](const worker::ConnectCodexDesktop& connect) {
                              gated(connect);
                              return connectDesktop();
                          },
                          [&](worker::PrepareCodexDesktopChat& prepare) {
                              gated(prepare);
                              return prepareDesktopChat(std::move(prepare));
                          },
                          [&](worker::Configure& configure) {
                              gated(configure);
                              return configureEngine(std::move(configure.configuration));
                          },
                          [&](const worker::Pause& pause) {
                              gated(pause);
                              return pausing(pause.paused);
                          },
                          // Dated or not, a pause until is a pause.
                          [&](const worker::PauseUntil& pause) {
                              gated(pause);
                              return pausing(true);
                          },
                          [&](const worker::Stop& stop) {
                              gated(stop);
                              return pausing(true);
                          },
                          [&](const worker::Resume& resume) {
                              gated(resume);
                              return pausing(false);
                          },
                          [&](const worker::Work& work) {
                              gated(work);
                              return performWork(std::move(command));
                          },
                          [&](worker::Cursor& cursor) {
                              gated(cursor);
                              if (!runtime_->cursor_->backend())
                                  refuse(WorkerRuntime::cursorUnavailable);
                              return performCursor(std::move(cursor.command));
                          },
                          [&](worker::Routing& routing) {
                              gated(routing);
                              if (!runtime_->routing_)
                                  refuse(WorkerRuntime::routingUnavailable);
                              return performRouting(std::move(routing.command));
                          },
                          [&](const auto& other) {
                              gated(other);
                              return toEngine();
                          },
                      },
                      command);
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
    co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerRuntime::Guards::desktopConnectionInFlight},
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
    co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerRuntime::Guards::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot>
WorkerCommandDispatch::configureEngine(ContinuationConfiguration configuration) {
    // Pausing goes through the pause family and Cursor recovery through the Cursor command.
    configuration.paused = guards_.desiredPause;
    configuration.cursorRecoveryEnabled = guards_.desiredCursorRecovery;
    const WorkerCommand overridden = configureCommand(std::move(configuration));
    co_return co_await engineCommand(runtime_->engine_, overridden);
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::pauseFamily(bool paused, WorkerCommand command) {
    const std::shared_ptr<ContinuationEngine> engine = runtime_->engine_;
    guards_.desiredPause = paused;
    co_await runtime_->cursor_->setPaused(paused);
    // A policy change in progress keeps the native adapters paused through a resume.
    co_await runtime_->setNativePaused(paused || guards_.nativePolicyUpdates > 0);
    co_return co_await engine->command(std::move(command));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::performWork(WorkerCommand command) {
    const std::shared_ptr<ContinuationEngine> engine = runtime_->engine_;
    const auto& work = std::get<workerCommand::Work>(command);
    if (!std::holds_alternative<workQueueCommand::Configure>(work.command))
        co_return co_await engine->command(std::move(command));
    // The work queue's configuration: the engine with the command, inside the policy change.
    std::function<asio::awaitable<WorkerSnapshot>()> configure = [engine, command] {
        return engine->command(command);
    };
    co_return co_await inPolicyChange(PolicyChange{.native = PolicyChange::NativePause::beforeEngine},
                                      std::move(configure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::performRouting(RoutingCommand command) {
    const PolicyChange change{.native = pausesNativeAdapters(command) ? PolicyChange::NativePause::afterEngine
                                                                      : PolicyChange::NativePause::none};
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = procedures(), command = std::move(command)] { return procedures->routing(command); };
    co_return co_await inPolicyChange(change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerCommandDispatch::performCursor(CursorCommand command) {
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
        co_return co_await inPolicyChange(PolicyChange{.flag = &WorkerRuntime::Guards::approvalTestStarting},
                                          std::move(procedure));
    }
    // The Cursor case table, its desktop gates and the account inventory after the commands that
    // change what Cursor shows.
    const std::shared_ptr<const WorkerProcedures> cursor = procedures();
    co_return co_await cursor->cursor(std::move(command));
}

} // namespace corvane
