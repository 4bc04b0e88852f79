/*
 * Latches a single wake-up under a mutex.
 */
#include "networking/control/MigrationReply.hpp"

namespace corvane {

bool MigrationReply::resume() noexcept {
    {
        const std::lock_guard guard(mutex_);
        if (done_)
            return false;
        done_ = true;
    }
    resumed_.notify_all();
    return true;
}

bool MigrationReply::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate catches a resume() that came before the wait, and ignores spurious wake-ups.
    return resumed_.wait_for(lock, limit, [&] { return done_; });
}

} // namespace corvane
