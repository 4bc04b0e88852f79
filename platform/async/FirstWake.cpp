/*
 * Latches the first wake in a flag under the mutex, so a wait that starts later returns at once.
 */
#include "platform/async/FirstWake.hpp"

namespace corvane::platform {

bool FirstWake::wake() noexcept {
    {
        const std::lock_guard guard(mutex_);
        if (done_)
            return false;
        done_ = true;
    }
    woken_.notify_all();
    return true;
}

bool FirstWake::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate keeps a spurious wake-up waiting.
    return woken_.wait_for(lock, limit, [&] { return done_; });
}

} // namespace corvane::platform
