#pragma once

#include "engine/codex/CodexDesktopPort.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

namespace corvane {

// Whether the Codex desktop, or the Codex tool's app-server daemon standing in for it, is there
// to take a chat's messages. The session is asked on the blocking executor, where a slow session
// manager holds no thread that serves the interface or the engines; the running apps through the
// port, only where a desktop app can run at all (asked once, when this is made); the daemon's
// socket, which takes files and a connection to examine, on the blocking executor.
class CodexDesktopPresence {
public:
    CodexDesktopPresence(std::shared_ptr<const CodexDesktopPort> port, boost::asio::any_io_executor blocking);

    // Whether the user's own session is interactive; throws what the port's look throws.
    boost::asio::awaitable<bool> interactive() const;
    // Whether a desktop app holding the executable runs, or the daemon serves the home.
    boost::asio::awaitable<bool> running(std::string executable, std::string home) const;
    // Whether a running desktop app holds the executable: never where no desktop app can run.
    boost::asio::awaitable<bool> appHolds(std::string executable) const;
    // Whether a desktop app can run here at all.
    bool appReachable() const { return appReachable_; }
    // Whether the Codex tool's daemon takes connections on the home's control socket.
    boost::asio::awaitable<bool> daemonServes(std::string home) const;
    // Whether something, a link or a socket, is at the control socket's path of the home.
    // Blocking.
    static bool controlSocketPresent(const std::string& home);
    // Shows the chat in the desktop app, through the port.
    boost::asio::awaitable<void> openChat(CodexConversationReference chat, std::string home,
                                          std::string executable) const;

private:
    std::shared_ptr<const CodexDesktopPort> port_;
    boost::asio::any_io_executor blocking_;
    bool appReachable_;
};

} // namespace corvane
