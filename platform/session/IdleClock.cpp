/*
 * Chooses the source of the idle time once, when the clock is made: a LoginManager if one
 * connects, else a clock that answers 0 seconds.
 */
#include "platform/session/IdleClock.hpp"

#include "platform/session/LoginManager.hpp"

#include <mutex>

namespace corvane::platform {
namespace {

// The session's idle time as logind reports it; safe on any thread.
class LogindIdleClock final : public IdleClock {
public:
    explicit LogindIdleClock(std::unique_ptr<LoginManager> manager)
        : manager_(std::move(manager)) {}

    std::optional<double> idleSeconds() const override {
        const std::lock_guard guard(mutex_);
        return manager_->idleSeconds();
    }

private:
    // Mutable so that the const idleSeconds can lock it; it keeps concurrent callers from using
    // the one connection together.
    mutable std::mutex mutex_;
    std::unique_ptr<LoginManager> manager_;
};

} // namespace

std::unique_ptr<IdleClock> makeIdleClock() {
    if (auto manager = LoginManager::connect())
        return std::make_unique<LogindIdleClock>(std::move(manager));
    return std::make_unique<UnmanagedIdleClock>();
}

} // namespace corvane::platform
