/*
 * Brackets a policy change by pausing the native adapters through a shared count of open changes
 * and telling the continuation engine when the change starts and ends. Both calls need the same
 * Native value, or the count drifts.
 */
#include "app/worker/ProcedureBracket.hpp"

#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <memory>

namespace corvane {
namespace {

boost::asio::awaitable<void> pauseNative(WorkerProcedureHost& host, bool paused) {
    if (const std::shared_ptr<NativeExecutionRegistry> native = host.native())
        co_await native->setPaused(paused);
}

} // namespace

boost::asio::awaitable<void> ProcedureBracket::open(WorkerProcedureHost& host, Native native) {
    if (native == Native::beforeEngine) {
        ++host.nativePolicyUpdates();
        co_await pauseNative(host, true);
    }
    const std::shared_ptr<ContinuationEngine> engine = host.engine();
    co_await engine->policyUpdate(true);
    if (native == Native::afterEngine) {
        ++host.nativePolicyUpdates();
        co_await pauseNative(host, true);
    }
}

boost::asio::awaitable<void> ProcedureBracket::close(WorkerProcedureHost& host, Native native) {
    if (native != Native::untouched) {
        --host.nativePolicyUpdates();
        // With two changes open, the first close lowers the count to 1 and keeps the pause; the
        // second reaches 0, and desiredPause alone decides.
        co_await pauseNative(host, host.nativePolicyUpdates() > 0 || host.desiredPause());
    }
    if (const std::shared_ptr<ContinuationEngine> engine = host.engine())
        co_await engine->policyUpdate(false);
}

} // namespace corvane
