/*
 * Tells whether an app or the daemon can take a chat's messages. The session and socket looks are
 * wrapped in jobs that own what they use and run on the blocking executor, while questions about
 * running apps are awaited from the port directly.
 */
#include "engine/codex/CodexDesktopPresence.hpp"

#include "networking/codex/CodexControlSocket.hpp"
#include "platform/async/RunBlocking.hpp"

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace corvane {

// port_ is declared before appReachable_, so it is already set when the initialiser asks it; the
// port must not be null.
CodexDesktopPresence::CodexDesktopPresence(std::shared_ptr<const CodexDesktopPort> port,
                                           boost::asio::any_io_executor blocking)
    : port_(std::move(port))
    , blocking_(std::move(blocking))
    , appReachable_(port_->appReachable()) {}

boost::asio::awaitable<bool> CodexDesktopPresence::interactive() const {
    std::function<bool()> look = [port = port_] { return port->interactive(); };
    co_return co_await runBlocking(blocking_, std::move(look));
}

boost::asio::awaitable<bool> CodexDesktopPresence::running(std::string executable, std::string home) const {
    // The socket is tried only when no app holds the executable, as || skips its right side
    // otherwise.
    co_return co_await appHolds(std::move(executable)) || co_await daemonServes(std::move(home));
}

boost::asio::awaitable<bool> CodexDesktopPresence::appHolds(std::string executable) const {
    if (!appReachable_)
        co_return false;
    co_return co_await port_->holdsExecutable(std::move(executable));
}

boost::asio::awaitable<bool> CodexDesktopPresence::daemonServes(std::string home) const {
    std::function<bool()> serves = [home = std::move(home)] {
        return CodexControlSocket::accepts(CodexControlSocket::path(home));
    };
    co_return co_await runBlocking(blocking_, std::move(serves));
}

bool CodexDesktopPresence::controlSocketPresent(const std::string& home) {
    std::error_code error;
    // A link is not followed, so one with a missing target still counts as present; the error code
    // keeps a failed look from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(CodexControlSocket::path(home), error));
}

boost::asio::awaitable<void> CodexDesktopPresence::openChat(CodexConversationReference chat, std::string home,
                                                            std::string executable) const {
    co_await port_->openChat(std::move(chat), std::move(home), std::move(executable));
}

} // namespace corvane
