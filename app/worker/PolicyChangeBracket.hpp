#pragma once

#include "app/worker/WorkerRuntime.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

namespace corvane {

// How one policy change (a routing command, the work queue's configuration, the Codex desktop
// connection or chat preparation, the Cursor approval check) is bracketed.
struct PolicyChange {
    // Whether the change keeps the native adapters paused while it is open, and whether that
    // pause comes before the continuation engine is told (the work queue's configuration) or
    // after it (routing commands).
    enum class NativePause { none, beforeEngine, afterEngine };

    NativePause native = NativePause::none;
    // The command's own in-progress flag, set by its caller and cleared when the change closes;
    // none for commands without one.
    bool WorkerCommandGates::*flag = nullptr;
};

// Runs the procedure inside a policy change: opens it (the continuation engine's count of open
// policy changes and, where the change says so, the runtime's `nativePolicyUpdates` with the
// native adapters paused), awaits the procedure, and closes it on success and on failure alike:
// the native count is lowered and the adapters resume only when no change is left open and the
// runtime does not wish to pause, the engine's count is lowered, then the command's flag is
// cleared. A failure of the procedure is rethrown after the close. Closing awaits, so no
// destructor can do it.
boost::asio::awaitable<WorkerSnapshot>
withPolicyChange(std::shared_ptr<WorkerRuntime> runtime, PolicyChange change,
                 std::function<boost::asio::awaitable<WorkerSnapshot>()> procedure);

} // namespace corvane
