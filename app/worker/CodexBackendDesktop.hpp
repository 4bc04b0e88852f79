#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "engine/codex/CodexDesktopPort.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace corvane {

// The Codex backend's view of the desktop: the user's session, the running Codex apps whose
// bundle holds an executable, and the chat opener, all over `desktop`. The running apps are
// listed on `main`; the looks that may block (the session, the apps' canonical paths) run on
// `blocking`. A desktop app is reachable where the system's reach has one.
class CodexBackendDesktop final : public CodexDesktopPort {
public:
    CodexBackendDesktop(CodexDesktop desktop, boost::asio::any_io_executor main,
                        boost::asio::any_io_executor blocking,
                        PlatformReach reach = PlatformReach::thisSystem());

    bool appReachable() const override;
    bool interactive() const override;
    boost::asio::awaitable<bool> holdsExecutable(std::string executable) const override;
    boost::asio::awaitable<void> openChat(CodexConversationReference chat, std::string home,
                                          std::string executable) const override;

private:
    CodexDesktop desktop_;
    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor blocking_;
    PlatformReach reach_;
};

} // namespace corvane
