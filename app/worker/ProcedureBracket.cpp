#include "app/worker/ProcedureBracket.hpp"

#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <memory>

namespace corvane {
namespace {

boost::asio::awaitable<void> pauseNative(WorkerRuntimeState& state, bool paused) {
    if (const std::shared_ptr<NativeExecutionRegistry> native = state.native)
        co_await native->setPaused(paused);
}

} // namespace

boost::asio::awaitable<void> ProcedureBracket::open(WorkerRuntimeState& state, Native native) {
    if (native == Native::beforeEngine) {
        ++state.nativePolicyUpdates;
        co_await pauseNative(state, true);
    }
    const std::shared_ptr<ContinuationEngine> engine = state.engine;
    co_await engine->policyUpdate(true);
    if (native == Native::afterEngine) {
        ++state.nativePolicyUpdates;
        co_await pauseNative(state, true);
    }
}

boost::asio::awaitable<void> ProcedureBracket::close(WorkerRuntimeState& state, Native native) {
    if (native != Native::untouched) {
        --state.nativePolicyUpdates;
        co_await pauseNative(state, state.nativePolicyUpdates > 0 || state.desiredPause);
    }
    if (const std::shared_ptr<ContinuationEngine> engine = state.engine)
        co_await engine->policyUpdate(false);
}

} // namespace corvane
