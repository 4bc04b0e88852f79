#pragma once

#include "app/worker/WorkerProcedureHost.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// One policy change of a worker procedure: the continuation engine's policy update, and for a
// change that counts, the runtime's count of open changes that keep the native adapters paused.
// Opened by the dispatch, closed by the procedure on success and on failure alike.
struct ProcedureBracket {
    enum class Native {
        untouched,   // the native adapters are left alone
        afterEngine, // counted, the adapters paused after the engine's update opens
        beforeEngine // counted, the adapters paused before it
    };

    static boost::asio::awaitable<void> open(WorkerProcedureHost& host, Native native);
    // Lowers the count where it was raised and pauses the adapters only while a change is still
    // open or automation is paused, then ends the engine's policy update.
    static boost::asio::awaitable<void> close(WorkerProcedureHost& host, Native native);
};

} // namespace corvane
