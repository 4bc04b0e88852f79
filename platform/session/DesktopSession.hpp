#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace corvane::platform {

// What is known of the user's graphical session now. A value that cannot be read stays absent.
struct DesktopSessionState {
    bool ownerMatches = false;         // the session belongs to this process's real user
    std::optional<bool> onConsole;     // the session is the one shown on the machine's screen
    std::optional<bool> sessionLocked; // the session's screen is locked
    std::optional<bool> consoleLocked; // the console as a whole is locked
    bool unanswered = false;           // the session manager did not answer in time
    friend bool operator==(const DesktopSessionState&, const DesktopSessionState&) = default;
};

// The user's desktop session: whether it can be driven now, and when the machine sleeps and
// wakes.
class DesktopSession {
public:
    // Ends its observation when destroyed.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~DesktopSession() = default;

    virtual DesktopSessionState state() const = 0;
    // Calls `willSleep` before the machine sleeps and `didWake` after it woke, on a thread of the
    // platform's choosing, until the observation is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Observation> observeSleepAndWake(std::function<void()> willSleep,
                                                                           std::function<void()> didWake) = 0;
    // Calls `changed` with the session's new Active state each time it becomes active or
    // inactive (another user's session took the screen, or it came back), on a thread of the
    // platform's choosing, until the observation is destroyed. A session that cannot report it
    // never calls.
    [[nodiscard]] virtual std::unique_ptr<Observation>
    observeActive(std::function<void(bool active)> changed);
};

// The session of a machine whose session manager cannot be asked: the user's own session, on the
// console and unlocked, that never reports sleep or wake.
class UnmanagedDesktopSession final : public DesktopSession {
public:
    DesktopSessionState state() const override;
    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()> willSleep,
                                                     std::function<void()> didWake) override;
};

// This machine's desktop session.
std::unique_ptr<DesktopSession> makeDesktopSession();

} // namespace corvane::platform
