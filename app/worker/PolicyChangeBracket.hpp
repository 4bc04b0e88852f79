#pragma once

#include "app/WorkerCommandGates.hpp"

namespace corvane {

// How one policy change (a routing command, the work queue's configuration, the Codex desktop
// connection or chat preparation, the Cursor approval check) is bracketed: the dispatcher's
// inPolicyChange opens and closes it.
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

} // namespace corvane
