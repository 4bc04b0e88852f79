#include "app/automation/CodexDesktopChatOpener.hpp"

#include "app/services/SystemServices.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "networking/codex/AppBundleInfo.hpp"
#include "networking/codex/CodexDesktopContract.hpp"
#include "networking/codex/CodexDesktopRoute.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view codexIdentifier = "com.openai.codex";
constexpr std::string_view activationVersion = "26.1106.51428";
constexpr double minimumIdleSeconds = 5;

[[noreturn]] void unavailable(const std::string& reason) {
    throw ContinuationFailure::unavailable(reason);
}

std::string canonicalText(std::string_view path) {
    return platform::canonicalPath(path);
}

// Input within the last 5 s, or no way to tell.
bool recentInput(const std::optional<double>& idleSeconds) {
    return !idleSeconds || *idleSeconds < minimumIdleSeconds;
}

} // namespace

CodexDesktopChatOpener::CodexDesktopChatOpener(Services services)
    : services_(std::move(services)) {}

std::string CodexDesktopChatOpener::defaultHome() const {
    return (services_.userHome / ".codex").string();
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopLink(std::string url, std::string executable,
                                                                          bool activate, Confirm confirm) const {
    const auto& workspace = services_.workspace;
    const auto& session = *services_.session;

    // The one supported Codex instance that holds the executable, on the user's unlocked desktop.
    const auto running = workspace->runningApplications(codexIdentifier);
    const bool oneWithBundle = running.size() == 1 && running.front().bundle;
    const auto plist = oneWithBundle ? AppBundleInfo::info(*running.front().bundle) : std::nullopt;
    const auto version = plist ? plist->text("CFBundleShortVersionString") : std::nullopt;
    if (!currentDesktopSessionReadiness(session) || !plist || plist->text("CFBundleIdentifier") != codexIdentifier ||
        !CodexDesktopContract::supportsApp(version) || (activate && version != activationVersion) ||
        !canonicalText(executable).starts_with(canonicalText(running.front().bundle->string()) + "/"))
        unavailable("Unlock the original account and open the supported Codex Desktop app");
    const platform::RunningApplication codex = running.front();

    // Never while the user works in Codex; never within 5 s of any input when Codex comes forward.
    const std::optional<double> idleSeconds = services_.idle->idleSeconds();
    const bool busyInCodex = codex.active && (recentInput(idleSeconds) || !std::isfinite(*idleSeconds));
    if (busyInCodex || (activate && recentInput(services_.idle->idleSeconds())))
        unavailable("Waiting until you finish using Codex before opening the target chat");

    platform::OpenConfiguration configuration{
        .activates = activate,
        .createsNewInstance = false,
        .addsToRecentItems = false,
        .promptsUser = false,
        .environment = {}};
    if (confirm && !confirm())
        co_return;
    std::vector<std::string> urls{std::move(url)};
    const platform::RunningApplication opened =
        co_await workspace->open(std::move(urls), *codex.bundle, std::move(configuration));

    // The same instance received the link, and nothing changed meanwhile.
    const auto now = workspace->runningApplications(codexIdentifier);
    const bool stillRunning = std::any_of(now.begin(), now.end(), [&](const platform::RunningApplication& application) {
        return application.pid == codex.pid && !application.terminated;
    });
    if (!currentDesktopSessionReadiness(session) || opened.pid != codex.pid || !stillRunning)
        unavailable("Codex Desktop changed while opening the chat; rechecking");
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopThread(std::string conversation, std::string home,
                                                                            std::string executable) const {
    std::string link = CodexDesktopRoute::url(conversation, home, defaultHome(), platform::canonicalPath);
    co_await openCodexDesktopLink(std::move(link), std::move(executable), false);
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopProject(std::string workspace, std::string home,
                                                                             std::string executable,
                                                                             Confirm confirm) const {
    std::error_code error;
    if (!fs::is_directory(workspace, error))
        throw ContinuationFailure::invalid("Choose an existing project folder");
    std::string link = CodexDesktopRoute::preparationURL(workspace, home, defaultHome(), platform::canonicalPath);
    co_await openCodexDesktopLink(std::move(link), std::move(executable), true, std::move(confirm));
}

} // namespace corvane
