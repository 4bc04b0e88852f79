#include "app/worker/CodexBackendDesktop.hpp"

#include "app/automation/CodexDesktopChatOpener.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace corvane {
namespace {

boost::asio::awaitable<void> openChat(std::shared_ptr<const CodexDesktop> desktop, std::string chat,
                                      std::string home, std::string executable) {
    const CodexDesktopChatOpener opener(*desktop);
    co_await opener.openCodexDesktopThread(std::move(chat), std::move(home), std::move(executable));
}

} // namespace

CodexExecutionBackend::Desktop codexBackendDesktop(CodexDesktop desktop) {
    auto shared = std::make_shared<const CodexDesktop>(std::move(desktop));
    return CodexExecutionBackend::Desktop{
        .interactive = [shared] { return shared->interactive(); },
        .holdsExecutable =
            [shared](const std::string& executable) {
                return std::ranges::any_of(
                    shared->running(), [&](const platform::RunningApplication& application) {
                        return application.bundle && !application.terminated &&
                               CodexDesktop::holdsExecutable(*application.bundle, executable);
                    });
            },
        .openChat =
            [shared](std::string chat, std::string home, std::string executable) {
                return openChat(shared, std::move(chat), std::move(home), std::move(executable));
            },
    };
}

} // namespace corvane
