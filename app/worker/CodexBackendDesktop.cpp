#include "app/worker/CodexBackendDesktop.hpp"

#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/session/DesktopSession.hpp"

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
        .interactive =
            [shared] {
                const platform::DesktopSessionState state = shared->session->state();
                if (state.unanswered)
                    throw Refusal::unsent(std::string(CodexExecutionBackend::sessionUnanswered));
                return desktopSessionReadiness(state);
            },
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
