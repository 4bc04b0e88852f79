#pragma once

#include "app/WorkerCommandRoute.hpp"
#include "domain/core/Date.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>

namespace corvane {

class ApplicationCommands;
class CodexRuntime;

// The one table from each worker command case to the procedure that owns it: the application's
// (its dashboard, its pause, the retired approval automation and the Cursor switches it saves),
// a worker procedure (the Codex desktop, the configuration override, the pause that follows, the
// work queue's configuration, the Cursor and routing commands), or the continuation engine's. A
// case the table does not name fails to compile.
//
// The table is visited once, where the command arrives: at the control socket, with the
// application's procedures, and inside the application (its dashboard, its pause following the
// worker), without them; the cases the application owns on the socket are then the worker's.
// The worker runtime runs a worker route behind its gates, which hold the release scope; without
// a worker runtime the same gates refuse every worker route, and the application answers the
// snapshot itself.
//
// Main thread only. Made for one command; the application and the worker outlive it.
class WorkerCommandTable {
public:
    WorkerCommandTable(ApplicationCommands* application, CodexRuntime* worker)
        : application_(application)
        , worker_(worker) {}

    // The owner's answer; throws the refusal of a gate or the failure of the owner.
    boost::asio::awaitable<WorkerSnapshot> perform(WorkerCommand command) const;

private:
    // The route run by the worker runtime, or refused by the gates without one.
    boost::asio::awaitable<WorkerSnapshot> toWorker(WorkerCommandRoute route) const;
    // The answer after the application's own change: the worker's snapshot or the application's.
    boost::asio::awaitable<WorkerSnapshot> snapshot() const;
    boost::asio::awaitable<WorkerSnapshot> pauseThenAnswer(bool paused) const;
    boost::asio::awaitable<WorkerSnapshot> pauseUntilThenAnswer(std::optional<Date> until) const;
    // The worker's gates that come first held before the save, so that a refused command changes
    // no settings; then the switches saved and the route run.
    boost::asio::awaitable<WorkerSnapshot> saveCursorSwitchesThenRun(bool recovery, bool approvals,
                                                                     WorkerCommandRoute route) const;

    ApplicationCommands* application_;
    CodexRuntime* worker_;
};

} // namespace corvane
