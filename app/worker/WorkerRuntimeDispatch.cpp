// Dispatch of worker commands: one visit that holds each command to the runtime's gates and hands
// it to what performs it: the pause family, the configuration override, the work queue, the Cursor
// commands, the procedures inside a policy change, or the continuation engine.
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

// The procedures of one command, over the runtime that performs it.
std::shared_ptr<const WorkerProcedures> proceduresOf(std::shared_ptr<WorkerRuntime> runtime,
                                                     const WorkerRuntime::Services& services) {
    return std::make_shared<const WorkerProcedures>(
        std::make_shared<RuntimeProcedureHost>(std::move(runtime)), services);
}

// Performed by the engine it names, which the command keeps.
asio::awaitable<WorkerSnapshot> engineCommand(std::shared_ptr<ContinuationEngine> engine,
                                              WorkerCommand command) {
    co_return co_await engine->command(std::move(command));
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerRuntime::perform(WorkerCommand command) {
    // A command under way keeps the runtime.
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    // While the engines are being built (the journal may take a while to restore), commands wait
    // for them rather than find them missing or half restored.
    while (configuring_)
        co_await configured_.wait();
    WorkerSnapshot answer = co_await dispatch(std::move(command));
    co_return co_await completeSnapshot(std::move(answer));
}

void WorkerRuntime::requireGates(const WorkerCommand& command, bool admittedDuringApprovalCheck) const {
    if (guards_.approvalTestStarting && !admittedDuringApprovalCheck)
        refuse(approvalCheckStarting);
    V1ReleaseScope::require(command);
    if (stopping_ || !engine_)
        refuse(automationUnavailable);
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::dispatch(WorkerCommand command) {
    const auto gated = [this, &command](const auto& alternative) {
        requireGates(command, admittedDuringApprovalCheck(alternative));
    };
    const auto pausing = [this, &command](bool paused) { return pauseFamily(paused, std::move(command)); };
    // Everything without a case of its own is the continuation engine's: queries, sends, timers,
    // cancellations.
    const auto toEngine = [this, &command] { return engineCommand(engine_, std::move(command)); };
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
                              if (!cursor_->backend())
                                  refuse(cursorUnavailable);
                              return performCursor(std::move(cursor.command));
                          },
                          [&](worker::Routing& routing) {
                              gated(routing);
                              if (!routing_)
                                  refuse(routingUnavailable);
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
WorkerRuntime::inPolicyChange(PolicyChange change,
                              std::function<asio::awaitable<WorkerSnapshot>()> procedure) {
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    co_return co_await withPolicyChange(self, change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::connectDesktop() {
    if (guards_.desktopConnectionInFlight || !readers_)
        refuse(connectionChanging);
    guards_.desktopConnectionInFlight = true;
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = proceduresOf(shared_from_this(), services_)] {
            return procedures->desktopConnection();
        };
    co_return co_await inPolicyChange(PolicyChange{.flag = &Guards::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot>
WorkerRuntime::prepareDesktopChat(workerCommand::PrepareCodexDesktopChat command) {
    // No work queue engine exists, so managed work never holds the desktop.
    // The session is asked off this thread; the gates are read again once it has answered.
    const bool interactive = co_await desktopInteractive();
    if (guards_.desktopConnectionInFlight || !readers_ || !routing_ || guards_.desiredPause || !interactive)
        refuse(chatSetupWaits);
    guards_.desktopConnectionInFlight = true;
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = proceduresOf(shared_from_this(), services_), command = std::move(command)] {
            return procedures->desktopChatPreparation(command);
        };
    co_return co_await inPolicyChange(PolicyChange{.flag = &Guards::desktopConnectionInFlight},
                                      std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::configureEngine(ContinuationConfiguration configuration) {
    // Pausing goes through the pause family and Cursor recovery through the Cursor command.
    configuration.paused = guards_.desiredPause;
    configuration.cursorRecoveryEnabled = guards_.desiredCursorRecovery;
    const WorkerCommand overridden = configureCommand(std::move(configuration));
    co_return co_await engineCommand(engine_, overridden);
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::pauseFamily(bool paused, WorkerCommand command) {
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    guards_.desiredPause = paused;
    co_await cursor_->setPaused(paused);
    // A policy change in progress keeps the native adapters paused through a resume.
    co_await setNativePaused(paused || guards_.nativePolicyUpdates > 0);
    co_return co_await engine->command(std::move(command));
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
    co_return co_await inPolicyChange(PolicyChange{.native = PolicyChange::NativePause::beforeEngine},
                                      std::move(configure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::performRouting(RoutingCommand command) {
    const PolicyChange change{.native = pausesNativeAdapters(command) ? PolicyChange::NativePause::afterEngine
                                                                      : PolicyChange::NativePause::none};
    std::function<asio::awaitable<WorkerSnapshot>()> procedure =
        [procedures = proceduresOf(shared_from_this(), services_), command = std::move(command)] {
            return procedures->routing(command);
        };
    co_return co_await inPolicyChange(change, std::move(procedure));
}

asio::awaitable<WorkerSnapshot> WorkerRuntime::performCursor(CursorCommand command) {
    if (auto* test = std::get_if<cursorCommand::ApprovalTest>(&command)) {
        if (!cursor_->desktopApprovalsActive())
            refuse(approvalsOff);
        if (!routing_)
            refuse(accountPolicyUnavailable);
        guards_.approvalTestStarting = true;
        std::function<asio::awaitable<WorkerSnapshot>()> procedure =
            [procedures = proceduresOf(shared_from_this(), services_), check = std::move(*test)] {
                return procedures->approvalCheck(check);
            };
        co_return co_await inPolicyChange(PolicyChange{.flag = &Guards::approvalTestStarting},
                                          std::move(procedure));
    }
    // The Cursor case table, its desktop gates and the account inventory after the commands that
    // change what Cursor shows.
    const std::shared_ptr<const WorkerProcedures> procedures = proceduresOf(shared_from_this(), services_);
    co_return co_await procedures->cursor(std::move(command));
}

} // namespace corvane
