/*
 * Answers questions about the desktop and opens Codex chats, moving work onto the executor it
 * needs. Listing applications and opening a chat happen on main_, comparing bundle paths on
 * blocking_. The caller's coroutine waits for each hop, and the jobs carry their own copies of
 * what they use.
 */
#include "app/worker/CodexBackendDesktop.hpp"

#include "app/automation/CodexDesktopChatOpener.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/session/DesktopSession.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

CodexBackendDesktop::CodexBackendDesktop(CodexDesktop desktop, asio::any_io_executor main,
                                         asio::any_io_executor blocking, PlatformReach reach)
    : desktop_(std::move(desktop))
    , main_(std::move(main))
    , blocking_(std::move(blocking))
    , reach_(reach) {}

bool CodexBackendDesktop::appReachable() const {
    return reach_.codexDesktopApp;
}

bool CodexBackendDesktop::interactive() const {
    // One reading serves both tests. A session that gave no answer is an exception, not false, so
    // the caller can tell it from a session that is not ready.
    const platform::DesktopSessionState state = desktop_.session->state();
    if (state.unanswered)
        throw Refusal::unsent(std::string(CodexExecutionBackend::sessionUnanswered));
    return desktopSessionReadiness(state);
}

asio::awaitable<bool> CodexBackendDesktop::holdsExecutable(std::string executable) const {
    // The workspace lists its apps on the main executor only; their paths are made canonical on
    // the blocking one.
    std::function<std::vector<platform::RunningApplication>()> list = [desktop = desktop_] {
        return desktop.running();
    };
    std::vector<platform::RunningApplication> running = co_await runBlocking(main_, std::move(list));
    std::function<bool()> holding = [running = std::move(running), executable = std::move(executable)] {
        // An application without a bundle or already terminated is passed over before its path is
        // looked at; with nothing running the answer is false.
        return std::ranges::any_of(running, [&](const platform::RunningApplication& application) {
            return application.bundle && !application.terminated &&
                   CodexDesktop::holdsExecutable(*application.bundle, executable);
        });
    };
    co_return co_await runBlocking(blocking_, std::move(holding));
}

asio::awaitable<void> CodexBackendDesktop::openChat(CodexConversationReference chat, std::string home,
                                                    std::string executable) const {
    // The captures live in the lambda object, not in the coroutine's frame, so that object has to
    // last until the opener is done.
    auto open = [desktop = desktop_, blocking = blocking_, chat = std::move(chat), home = std::move(home),
                 executable = std::move(executable)]() -> asio::awaitable<void> {
        const CodexDesktopChatOpener opener(desktop, blocking);
        co_await opener.openCodexDesktopThread(chat, home, executable);
    };
    co_await runOn(main_, std::move(open));
}

} // namespace corvane
