#pragma once

#include "app/WorkerCommandRoute.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The worker command runtime as the application runtime drives it: it takes the continuation
// lease, builds the worker engines from the settings, runs their five-second refresh, and keeps
// the worker's pause flag. Main thread only.
class CodexRuntime {
public:
    virtual ~CodexRuntime() = default;

    // Builds or rebuilds the worker engines for the settings and answers the pause flag of the
    // continuation configuration in effect; throws when setup fails.
    virtual boost::asio::awaitable<bool> configure(AppSettings settings) = 0;
    // Starts the configured engines and the refresh; `controlAvailable` tells whether the
    // control socket is there to report through.
    virtual boost::asio::awaitable<void> start(bool controlAvailable) = 0;
    // Stops the refresh, the readers, the power assertion and the engines.
    virtual boost::asio::awaitable<void> stop() = 0;
    // Performs one worker command the application itself gives (its dashboard, its pause
    // following the worker) through the command table, and answers the worker's snapshot; throws
    // when the worker refuses it.
    boost::asio::awaitable<WorkerSnapshot> perform(WorkerCommand command);
    // Runs the worker procedure the command table chose behind the worker's gates and answers the
    // worker's snapshot; throws the refusal of a gate or the failure of the procedure.
    virtual boost::asio::awaitable<WorkerSnapshot> run(WorkerCommandRoute route) = 0;
    // Whether a Cursor recovery is still wanted; the runtime clears it after each settings save.
    virtual void setDesiredCursorRecovery(bool desired) = 0;
    // Whether configure() has not yet succeeded and may be tried again (the runtime is not
    // stopping); the application runtime's watchdog then retries it.
    virtual bool needsConfiguration() const { return false; }
    // Told after a refresh that found the worker's issue, its work queue's issue or the time its
    // first pending resume is due otherwise than the refresh before: what a view of only these
    // (the tray) looks again for, without asking the worker between refreshes.
    virtual ChangeSignal& summaryChanged() = 0;
};

} // namespace corvane
