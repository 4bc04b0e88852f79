#pragma once

#include "platform/files/FileDescriptor.hpp"
#include "platform/session/DesktopSession.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

struct sd_bus;

namespace corvane::platform {

// The session manager of a systemd machine (logind), asked over the system bus about the user's
// own session: the one this process runs in, or else the user's graphical session. A connection
// serves one thread at a time.
class LoginManager {
    struct Token {};

public:
    // How long a call waits for the session manager's answer before it counts as unanswered.
    static constexpr std::chrono::milliseconds answerTimeout{2000};

    // Nothing when there is no system bus, no session manager on it or no session of the user.
    static std::unique_ptr<LoginManager> connect();
    LoginManager(Token, sd_bus* bus)
        : bus_(bus) {}
    ~LoginManager();
    LoginManager(const LoginManager&) = delete;
    LoginManager& operator=(const LoginManager&) = delete;

    // The session's owner, whether it is the active one of its seat, and whether it is locked;
    // the console as a whole has no lock of its own here. A question left unanswered past
    // answerTimeout leaves the rest unasked and the state `unanswered`.
    DesktopSessionState sessionState();
    // Seconds since the session went idle, 0 while it is not; nothing when it cannot be read.
    std::optional<double> idleSeconds();
    // Blocks the machine's idle actions (sleeping on its own) while the returned descriptor is
    // open; nothing when the session manager refuses.
    std::optional<FileDescriptor> inhibitIdle(std::string_view why);
    // Calls `announce` with true before the machine sleeps and with false after it woke, on the
    // calling thread, until `stop` becomes readable; returns then, or at once when the signal
    // cannot be followed.
    void followSleep(const std::function<void(bool sleeping)>& announce, int stop);
    // Calls `announce` with the session's new Active state each time it changes, on the calling
    // thread, until `stop` becomes readable; returns then, or at once when the change cannot be
    // followed.
    void followActive(const std::function<void(bool active)>& announce, int stop);

private:
    // Dispatches the bus's messages on the calling thread until `stop` becomes readable or the
    // bus fails.
    void processUntil(int stop);

    sd_bus* bus_;
};

} // namespace corvane::platform
