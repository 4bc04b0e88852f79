/*
 * Reports the state of the user's session and passes on its sleep and activity signals, through a
 * LoginManager when one connects and with fixed answers otherwise. State queries share one
 * connection under a mutex, while a logind observation gets another connection and a thread that
 * runs the LoginManager's follow loop. An eventfd ties the two sides together: destroying the
 * observation writes to it, which makes the loop return, and then joins the thread.
 */
#include "platform/session/DesktopSession.hpp"

#include "platform/session/LoginManager.hpp"

#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace corvane::platform {
namespace {

// Stands for an observation with nothing to report, so that callers get an object to hold instead
// of a null pointer.
class NoObservation final : public DesktopSession::Observation {};

// Follows one of the session manager's signals on a thread of its own, with a connection of its
// own, until it is destroyed.
class SignalObservation final : public DesktopSession::Observation {
public:
    using Follow = std::function<void(LoginManager&, int stop)>;

    SignalObservation(std::unique_ptr<LoginManager> manager, FileDescriptor stop, Follow follow)
        : stop_(std::move(stop))
        , thread_([manager = std::move(manager), stop = stop_.get(), follow = std::move(follow)] {
            follow(*manager, stop);
        }) {}
    ~SignalObservation() override {
        // An eventfd takes an eight-byte value and adds it to its counter. The follow loop polls
        // the descriptor without reading it, so it stays readable even if the loop gets to it
        // later.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
        // Waits for a callback that is still running, so none runs once the destructor is done.
        // For the same reason an observation must not be destroyed from inside its own callback,
        // where the thread would join itself.
        thread_.join();
    }

private:
    // Has to stay declared before thread_: members are initialised in this order, and the thread's
    // lambda copies the descriptor number held here.
    FileDescriptor stop_;
    std::thread thread_;
};

// The user's session as logind reports it. Safe on any thread: one connection, used by one caller
// at a time.
class LogindDesktopSession final : public DesktopSession {
public:
    explicit LogindDesktopSession(std::unique_ptr<LoginManager> manager)
        : manager_(std::move(manager)) {}

    DesktopSessionState state() const override {
        const std::lock_guard guard(mutex_);
        return manager_->sessionState();
    }

    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()> willSleep,
                                                     std::function<void()> didWake) override {
        return observe([willSleep = std::move(willSleep), didWake = std::move(didWake)](LoginManager& manager,
                                                                                        int stop) {
            manager.followSleep([&](bool sleeping) { sleeping ? willSleep() : didWake(); }, stop);
        });
    }

    std::unique_ptr<Observation> observeActive(std::function<void(bool active)> changed) override {
        return observe([changed = std::move(changed)](LoginManager& manager, int stop) {
            manager.followActive(changed, stop);
        });
    }

private:
    // The observation on a connection of its own; none when the session manager cannot be had.
    static std::unique_ptr<Observation> observe(SignalObservation::Follow follow) {
        auto manager = LoginManager::connect();
        FileDescriptor stop(::eventfd(0, EFD_CLOEXEC));
        if (!manager || !stop)
            return std::make_unique<NoObservation>();
        return std::make_unique<SignalObservation>(std::move(manager), std::move(stop), std::move(follow));
    }

    mutable std::mutex mutex_;
    std::unique_ptr<LoginManager> manager_;
};

} // namespace

DesktopSessionState UnmanagedDesktopSession::state() const {
    return DesktopSessionState{
        .ownerMatches = true, .onConsole = true, .sessionLocked = false, .consoleLocked = {}};
}

std::unique_ptr<DesktopSession::Observation>
UnmanagedDesktopSession::observeSleepAndWake(std::function<void()>, std::function<void()>) {
    return std::make_unique<NoObservation>();
}

std::unique_ptr<DesktopSession::Observation> DesktopSession::observeActive(std::function<void(bool)>) {
    return std::make_unique<NoObservation>();
}

std::unique_ptr<DesktopSession> makeDesktopSession() {
    if (auto manager = LoginManager::connect())
        return std::make_unique<LogindDesktopSession>(std::move(manager));
    return std::make_unique<UnmanagedDesktopSession>();
}

} // namespace corvane::platform
