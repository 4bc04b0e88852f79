#include "app/worker/CodexBackendDesktop.hpp"

#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/session/DesktopSession.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;

// The parts the closures share.
struct SharedDesktop {
    CodexDesktop desktop;
    asio::any_io_executor main;
    asio::any_io_executor blocking;
};

asio::awaitable<bool> holdsExecutable(std::shared_ptr<const SharedDesktop> shared, std::string executable) {
    // The workspace lists its apps on the main executor only; their paths are made canonical on
    // the blocking one.
    std::function<std::vector<platform::RunningApplication>()> list = [shared] {
        return shared->desktop.running();
    };
    std::vector<platform::RunningApplication> running = co_await runBlocking(shared->main, std::move(list));
    std::function<bool()> holding = [running = std::move(running), executable = std::move(executable)] {
        return std::ranges::any_of(running, [&](const platform::RunningApplication& application) {
            return application.bundle && !application.terminated &&
                   CodexDesktop::holdsExecutable(*application.bundle, executable);
        });
    };
    co_return co_await runBlocking(shared->blocking, std::move(holding));
}

asio::awaitable<void> openChat(std::shared_ptr<const SharedDesktop> shared, std::string chat,
                               std::string home, std::string executable) {
    auto open = [shared, chat = std::move(chat), home = std::move(home),
                 executable = std::move(executable)]() -> asio::awaitable<void> {
        const CodexDesktopChatOpener opener(shared->desktop, shared->blocking);
        co_await opener.openCodexDesktopThread(chat, home, executable);
    };
    co_await runOn(shared->main, std::move(open));
}

} // namespace

CodexExecutionBackend::Desktop codexBackendDesktop(CodexDesktop desktop, asio::any_io_executor main,
                                                   asio::any_io_executor blocking) {
    auto shared = std::make_shared<const SharedDesktop>(SharedDesktop{
        .desktop = std::move(desktop), .main = std::move(main), .blocking = std::move(blocking)});
    return CodexExecutionBackend::Desktop{
        .interactive =
            [shared] {
                const platform::DesktopSessionState state = shared->desktop.session->state();
                if (state.unanswered)
                    throw Refusal::unsent(std::string(CodexExecutionBackend::sessionUnanswered));
                return desktopSessionReadiness(state);
            },
        .holdsExecutable =
            [shared](std::string executable) { return holdsExecutable(shared, std::move(executable)); },
        .openChat =
            [shared](std::string chat, std::string home, std::string executable) {
                return openChat(shared, std::move(chat), std::move(home), std::move(executable));
            },
    };
}

} // namespace corvane
