#pragma once

#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/automation/CodexDesktopConnection.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// The Codex desktop app as the desktop procedures drive it: restarted to serve its control
// socket, and asked to open a new chat in a project folder.
class CodexDesktopApp {
public:
    virtual ~CodexDesktopApp() = default;

    // Quits and reopens the app of the home and executable, running the gate before it quits and
    // again after the app exited.
    virtual boost::asio::awaitable<void> connect(std::string home, std::string executable,
                                                 CodexDesktopConnection::Recheck gate) = 0;
    // Opens a new chat in the workspace with the staging prompt, asking `confirm` just before.
    virtual boost::asio::awaitable<void> openProject(std::string workspace, std::string home,
                                                     std::string executable,
                                                     CodexDesktopChatOpener::Confirm confirm) = 0;

protected:
    CodexDesktopApp() = default;
    CodexDesktopApp(const CodexDesktopApp&) = default;
    CodexDesktopApp& operator=(const CodexDesktopApp&) = default;
};

} // namespace corvane
