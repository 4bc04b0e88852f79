/*
 * Answers what the desktop looks like right now by asking the workspace, the session and the idle
 * clock each time; nothing is cached. The plain looks run on the calling thread, while the ones
 * ending in On hand a look to runBlocking() with the executor given. stillRuns() builds on
 * running(), so both go by the same bundle identifier.
 */
#include "app/automation/CodexDesktop.hpp"

#include "app/services/SystemServices.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/HomeDirectory.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "storage/paths/AgentFolders.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace corvane {

CodexDesktop CodexDesktop::standard() {
    return {.workspace = std::make_shared<platform::SystemWorkspace>(),
            .session = platform::makeDesktopSession(),
            .idle = platform::makeIdleClock(),
            .userHome = platform::homeDirectory(),
            .codexHome = corvane::codexHome()};
}

bool CodexDesktop::interactive() const {
    return currentDesktopSessionReadiness(*session);
}

std::optional<double> CodexDesktop::idleSeconds() const {
    return idle->idleSeconds();
}

boost::asio::awaitable<bool> CodexDesktop::interactiveOn(boost::asio::any_io_executor blocking) const {
    // The closure holds its own share of the session, so the look does not depend on this object
    // staying alive.
    std::function<bool()> look = [session = session] {
        const platform::DesktopSessionState state = session->state();
        if (state.unanswered)
            throw Refusal::unavailable(std::string(sessionUnanswered));
        return desktopSessionReadiness(state);
    };
    co_return co_await runBlocking(std::move(blocking), std::move(look));
}

boost::asio::awaitable<std::optional<double>>
CodexDesktop::idleSecondsOn(boost::asio::any_io_executor blocking) const {
    std::function<std::optional<double>()> look = [idle = idle] { return idle->idleSeconds(); };
    co_return co_await runBlocking(std::move(blocking), std::move(look));
}

std::vector<platform::RunningApplication> CodexDesktop::running() const {
    return workspace->runningApplications(bundleIdentifier);
}

bool CodexDesktop::stillRuns(pid_t pid) const {
    return std::ranges::any_of(running(), [pid](const platform::RunningApplication& application) {
        return application.pid == pid && !application.terminated;
    });
}

bool CodexDesktop::holdsExecutable(const std::filesystem::path& bundle,
                                   const std::filesystem::path& executable) {
    // The added slash keeps out a sibling with a longer name: for the bundle /Apps/Codex.app, the
    // path /Apps/Codex.app/Contents/codex passes and /Apps/Codex.app2/codex does not.
    return platform::canonicalPath(executable.string())
        .starts_with(platform::canonicalPath(bundle.string()) + "/");
}

} // namespace corvane
