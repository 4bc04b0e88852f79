#include "app/worker/PolicyChangeBracket.hpp"

#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"

#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Raises the runtime's count of open native-policy changes; answers the native adapters' pause.
bool holdNativeAdapters(WorkerCommandGates& guards) {
    ++guards.nativePolicyUpdates;
    return true;
}

// Lowers the count again; the adapters resume only when no change is left open and the runtime
// does not wish to pause.
bool releaseNativeAdapters(WorkerCommandGates& guards) {
    --guards.nativePolicyUpdates;
    return guards.nativePolicyUpdates > 0 || guards.desiredPause;
}

} // namespace

asio::awaitable<WorkerSnapshot> withPolicyChange(std::shared_ptr<WorkerRuntime> runtime, PolicyChange change,
                                                 std::function<asio::awaitable<WorkerSnapshot>()> procedure) {
    // The engine told of the opening is the one told of the closing.
    const std::shared_ptr<ContinuationEngine> engine = runtime->engine();
    bool engineOpened = false;
    bool nativeHeld = false;
    std::exception_ptr failure;
    WorkerSnapshot answer;
    try {
        if (change.native == PolicyChange::NativePause::beforeEngine) {
            nativeHeld = true;
            co_await runtime->setNativePaused(holdNativeAdapters(runtime->guards_));
        }
        if (engine) {
            engineOpened = true;
            co_await engine->policyUpdate(true);
        }
        if (change.native == PolicyChange::NativePause::afterEngine) {
            nativeHeld = true;
            co_await runtime->setNativePaused(holdNativeAdapters(runtime->guards_));
        }
        answer = co_await procedure();
    } catch (...) {
        failure = std::current_exception();
    }
    if (nativeHeld)
        co_await runtime->setNativePaused(releaseNativeAdapters(runtime->guards_));
    if (engineOpened)
        co_await engine->policyUpdate(false);
    if (change.flag)
        runtime->guards_.*change.flag = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

} // namespace corvane
