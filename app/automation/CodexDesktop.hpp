#pragma once

#include "platform/workspace/Workspace.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane {

namespace platform {
class DesktopSession;
class IdleClock;
} // namespace platform

// The desktop around the Codex desktop app, as the connection and the chat opener see it: the
// running applications, the user's session and idle time, the home folder and the Codex home. The facts both
// rely on about the app live here once.
struct CodexDesktop {
    // The app's bundle identifier, as the desktop lists it and as its Info.plist names it.
    static constexpr std::string_view bundleIdentifier = "com.openai.codex";
    // How long the user must have left keyboard and pointer alone before the app is disturbed.
    static constexpr double minimumIdleSeconds = 5;
    // Why nothing was done when the session manager left the look at the session unanswered.
    static constexpr std::string_view sessionUnanswered =
        "The login session manager did not answer in time, so Codex Desktop was left alone";

    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<const platform::DesktopSession> session;
    std::shared_ptr<const platform::IdleClock> idle;
    std::filesystem::path userHome;
    // The Codex home that the Codex tool uses, links not resolved: "CODEX_HOME" when it names an
    // absolute folder, else ".codex" in the home folder.
    std::filesystem::path codexHome;

    // This machine's workspace, session and idle clock, the user's home folder and Codex home.
    static CodexDesktop standard();

    // Whether the user's own session is on the console and unlocked; false when the session
    // manager did not answer in time. A blocking look, as is idleSeconds().
    bool interactive() const;
    // Seconds since the user's last input; nothing when unknown.
    std::optional<double> idleSeconds() const;
    // interactive() and idleSeconds() asked on `blocking`, the caller resuming on its own executor
    // with the answer: the session manager may be slow to answer, and the interface thread must
    // go on serving meanwhile. A session manager that did not answer in time makes
    // interactiveOn() throw Refusal (unavailable) with sessionUnanswered.
    boost::asio::awaitable<bool> interactiveOn(boost::asio::any_io_executor blocking) const;
    boost::asio::awaitable<std::optional<double>> idleSecondsOn(boost::asio::any_io_executor blocking) const;
    // The running instances of the app.
    std::vector<platform::RunningApplication> running() const;
    // Whether the instance with the process id is still listed and has not terminated.
    bool stillRuns(pid_t pid) const;

    // Whether the executable lies inside the bundle: its canonical path begins with the bundle's
    // canonical path followed by "/".
    static bool holdsExecutable(const std::filesystem::path& bundle, const std::filesystem::path& executable);
};

} // namespace corvane
