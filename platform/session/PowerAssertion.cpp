#include "platform/session/PowerAssertion.hpp"

#include "platform/session/LoginManager.hpp"

#include <mutex>

namespace corvane::platform {
namespace {

class NoActivity final : public PowerAssertion::Activity {
public:
    bool granted() const override { return false; }
};

// An idle inhibition of logind, lifted when its descriptor closes.
class Inhibition final : public PowerAssertion::Activity {
public:
    explicit Inhibition(FileDescriptor lock)
        : lock_(std::move(lock)) {}

private:
    FileDescriptor lock_;
};

// Keeps the machine awake through logind's idle inhibitor; safe on any thread. When logind
// refuses, nothing is held.
class LogindPowerAssertion final : public PowerAssertion {
public:
    explicit LogindPowerAssertion(std::unique_ptr<LoginManager> manager)
        : manager_(std::move(manager)) {}

    std::unique_ptr<Activity> preventIdleSleep(std::string_view reason) override {
        const std::lock_guard guard(mutex_);
        if (auto lock = manager_->inhibitIdle(reason))
            return std::make_unique<Inhibition>(std::move(*lock));
        return std::make_unique<NoActivity>();
    }

private:
    std::mutex mutex_;
    std::unique_ptr<LoginManager> manager_;
};

} // namespace

std::unique_ptr<PowerAssertion::Activity> UnmanagedPowerAssertion::preventIdleSleep(std::string_view) {
    return std::make_unique<NoActivity>();
}

std::unique_ptr<PowerAssertion> makePowerAssertion() {
    if (auto manager = LoginManager::connect())
        return std::make_unique<LogindPowerAssertion>(std::move(manager));
    return std::make_unique<UnmanagedPowerAssertion>();
}

} // namespace corvane::platform
