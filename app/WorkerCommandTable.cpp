/*
 * Turns one arriving command into an awaitable and waits for its answer. A case picks either one
 * of the application's procedures or a route, which bundles a copy of the command, a flag worked
 * out from its type, and a closure that later calls the worker's dispatch. For the cases the
 * application owns, a set application_ decides between the two. Routes end in toWorker(), while a
 * pause made by the application is awaited first and then answered with a fresh snapshot.
 */
#include "app/WorkerCommandTable.hpp"

#include "app/ApplicationCommands.hpp"
#include "app/CodexRuntime.hpp"
#include "app/WorkerCommandGates.hpp"
#include "app/worker/WorkerCommandDispatch.hpp"
#include "domain/core/OneOf.hpp"
#include "domain/core/Overloaded.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationCommand.hpp"

#include <string>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

namespace worker = workerCommand;

// Whether the command passes while a Cursor approval check starts: only those that cannot
// disturb it.
template <class Case>
bool admittedDuringApprovalCheck(const Case& command) {
    // Cursor wraps a second variant, so the value inside must be looked at: Cursor holding
    // Discover passes, Cursor holding Configure does not. Other cases are settled by type at
    // compile time, and a new one is held back until it is added to the list below.
    if constexpr (std::same_as<Case, worker::Cursor>)
        return std::holds_alternative<cursorCommand::Discover>(command.command);
    else
        return OneOf<Case, worker::Snapshot, worker::Discover, worker::Cancel, worker::Pause,
                     worker::PauseUntil, worker::Stop, worker::CancelApproval>;
}

// The routes below are built outside the coroutines: GCC 12 destroys the temporaries of an
// aggregate initialised inside one twice.

template <class Case>
WorkerCommandRoute routeOf(const Case& command, const WorkerCommand& whole,
                           WorkerCommandRoute::Procedure procedure) {
    return WorkerCommandRoute{.command = whole,
                              .admittedDuringApprovalCheck = admittedDuringApprovalCheck(command),
                              .procedure = std::move(procedure)};
}

// Performed by the continuation engine as it came.
template <ContinuationCommand Case>
WorkerCommandRoute engineRoute(const Case& command, const WorkerCommand& whole) {
    // The case is copied into the closure, since the worker calls it later and the route must not
    // lean on the caller's variant.
    return routeOf(command, whole,
                   [command](WorkerCommandDispatch& dispatch) { return dispatch.engineCommand(command); });
}

// The worker's pause followed, then the engine's command.
template <ContinuationCommand Case>
WorkerCommandRoute pauseRoute(const Case& command, const WorkerCommand& whole, bool paused) {
    // The paused value travels beside the command, so the dispatch needs no knowledge of the case:
    // Stop and PauseUntil arrive with true, Resume with false, Pause with its own field.
    return routeOf(command, whole, [command, paused](WorkerCommandDispatch& dispatch) {
        return dispatch.pause(paused, command);
    });
}

// Made afresh rather than from the arriving command, so that after a Pause, say, the gates judge a
// Snapshot and not the Pause again.
WorkerCommandRoute snapshotRoute() {
    const worker::Snapshot snapshot;
    return engineRoute(snapshot, WorkerCommand(snapshot));
}

// Not a coroutine, as it has no co_await or co_return: it throws at the call, inside the visit in
// perform(), which passes the refusal to its awaiter. The return type lets it stand in a
// conditional beside toWorker().
[[noreturn]] asio::awaitable<WorkerSnapshot> refuseRetired() {
    throw Refusal::invalid(std::string(worker::retiredApprovalAutomation));
}

} // namespace

asio::awaitable<WorkerSnapshot> WorkerCommandTable::perform(WorkerCommand command) const {
    // On the control socket the application answers its own cases; inside the application they
    // reach the worker as any other.
    const bool socket = application_ != nullptr;
    const WorkerCommand& whole = command;
    // Each lambda returns the same awaitable type, as std::visit requires. An Asio awaitable does
    // nothing until awaited, so the visit chooses and the chosen work starts at this co_await.
    co_return co_await std::visit(
        Overloaded{
            // The application's.
            [&](const worker::ShowDashboard& show) {
                return socket ? application_->showDashboard() : toWorker(engineRoute(show, whole));
            },
            [&](const worker::CancelApproval& cancel) {
                return socket ? refuseRetired() : toWorker(engineRoute(cancel, whole));
            },
            [&](const worker::ApprovalShown& shown) {
                return socket ? refuseRetired() : toWorker(engineRoute(shown, whole));
            },
            [&](const worker::Pause& pause) {
                return socket ? pauseThenAnswer(pause.paused)
                              : toWorker(pauseRoute(pause, whole, pause.paused));
            },
            // Dated or not, a pause until is a pause.
            [&](const worker::PauseUntil& pause) {
                // The date goes to the application as it is; on the worker's side it stays inside
                // the command, and a plain true is passed beside it.
                return socket ? pauseUntilThenAnswer(pause.until) : toWorker(pauseRoute(pause, whole, true));
            },
            [&](const worker::Stop& stop) {
                return socket ? pauseThenAnswer(true) : toWorker(pauseRoute(stop, whole, true));
            },
            [&](const worker::Resume& resume) {
                return socket ? pauseThenAnswer(false) : toWorker(pauseRoute(resume, whole, false));
            },
            // The application's when the command saves the Cursor switches, then a worker procedure.
            [&](const worker::Cursor& cursor) {
                WorkerCommandRoute route =
                    routeOf(cursor, whole, [command = cursor.command](WorkerCommandDispatch& dispatch) {
                        return dispatch.cursor(command);
                    });
                // Null for the other Cursor commands, which go straight to the worker even on the
                // socket. With Configure on the socket, the two switches are saved first and the
                // same route runs afterwards.
                const auto* configure = std::get_if<cursorCommand::Configure>(&cursor.command);
                return socket && configure ? saveCursorSwitchesThenRun(configure->recovery,
                                                                       configure->approvals, std::move(route))
                                           : toWorker(std::move(route));
            },
            // The worker procedures.
            [&](const worker::ConnectCodexDesktop& connect) {
                return toWorker(routeOf(connect, whole, [](WorkerCommandDispatch& dispatch) {
                    return dispatch.connectDesktop();
                }));
            },
            [&](const worker::PrepareCodexDesktopChat& prepare) {
                return toWorker(routeOf(prepare, whole, [prepare](WorkerCommandDispatch& dispatch) {
                    return dispatch.prepareDesktopChat(prepare);
                }));
            },
            [&](const worker::Configure& configure) {
                return toWorker(routeOf(configure, whole, [configure](WorkerCommandDispatch& dispatch) {
                    return dispatch.configure(configure.configuration);
                }));
            },
            [&](const worker::Work& work) {
                return toWorker(routeOf(
                    work, whole, [work](WorkerCommandDispatch& dispatch) { return dispatch.work(work); }));
            },
            [&](const worker::Routing& routing) {
                return toWorker(
                    routeOf(routing, whole, [command = routing.command](WorkerCommandDispatch& dispatch) {
                        return dispatch.routing(command);
                    }));
            },
            // The continuation engine's.
            [&](const worker::Snapshot&) { return snapshot(); },
            [&](const worker::Discover& discover) { return toWorker(engineRoute(discover, whole)); },
            [&](const worker::Send& send) { return toWorker(engineRoute(send, whole)); },
            [&](const worker::Schedule& schedule) { return toWorker(engineRoute(schedule, whole)); },
            [&](const worker::Cancel& cancel) { return toWorker(engineRoute(cancel, whole)); },
            [&](const worker::ResolveContinuation& resolve) { return toWorker(engineRoute(resolve, whole)); },
            [&](const worker::Expedite& expedite) { return toWorker(engineRoute(expedite, whole)); },
            [&](const worker::WorkPage& page) { return toWorker(engineRoute(page, whole)); },
            [&](const worker::WorkCurrent& current) { return toWorker(engineRoute(current, whole)); },
            [&](const worker::WorkAssigned& assigned) { return toWorker(engineRoute(assigned, whole)); },
            [&](const worker::WorkHistory& history) { return toWorker(engineRoute(history, whole)); },
        },
        command);
}

asio::awaitable<WorkerSnapshot> WorkerCommandTable::toWorker(WorkerCommandRoute route) const {
    // worker_ is dereferenced right after, so without a worker this call has to end in a throw;
    // the false tells the gates that none is there.
    if (!worker_)
        WorkerCommandGates{}.require(route.command, route.admittedDuringApprovalCheck, false);
    co_return co_await worker_->run(std::move(route));
}

asio::awaitable<WorkerSnapshot> WorkerCommandTable::snapshot() const {
    if (!worker_)
        co_return co_await application_->ownWorkerSnapshot();
    co_return co_await toWorker(snapshotRoute());
}

asio::awaitable<WorkerSnapshot> WorkerCommandTable::pauseThenAnswer(bool paused) const {
    // The pause is finished before the snapshot is asked for, so the answer is taken after the
    // change; if the pause throws, no snapshot is taken.
    co_await application_->pause(paused);
    co_return co_await snapshot();
}

asio::awaitable<WorkerSnapshot> WorkerCommandTable::pauseUntilThenAnswer(std::optional<Date> until) const {
    co_await application_->pauseUntil(until);
    co_return co_await snapshot();
}

asio::awaitable<WorkerSnapshot>
WorkerCommandTable::saveCursorSwitchesThenRun(bool recovery, bool approvals, WorkerCommandRoute route) const {
    // Passing whether a worker is there lets a missing one be refused before the save, not just in
    // toWorker() afterwards. The route is only read here and is moved on once the save is done.
    WorkerCommandGates{}.require(route.command, route.admittedDuringApprovalCheck, worker_ != nullptr);
    co_await application_->saveCursorSwitches(recovery, approvals);
    co_return co_await toWorker(std::move(route));
}

} // namespace corvane
