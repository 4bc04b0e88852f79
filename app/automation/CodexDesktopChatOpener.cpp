#include "app/automation/CodexDesktopChatOpener.hpp"

#include "domain/codex/CodexDesktopContract.hpp"
#include "domain/codex/CodexDesktopRoute.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/AppBundleInfo.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

CodexDesktopChatOpener::CodexDesktopChatOpener(CodexDesktop desktop)
    : desktop_(std::move(desktop)) {}

platform::RunningApplication CodexDesktopChatOpener::readyCodex(const std::string& executable,
                                                                bool activate) const {
    const std::vector<platform::RunningApplication> running = desktop_.running();
    const bool one = running.size() == 1 && running.front().bundle;
    const auto plist = one ? AppBundleInfo::info(*running.front().bundle) : std::nullopt;
    const auto version = plist ? plist->text("CFBundleShortVersionString") : std::nullopt;
    if (!desktop_.interactive() || !plist ||
        plist->text("CFBundleIdentifier") != CodexDesktop::bundleIdentifier ||
        !CodexDesktopContract::supportsApp(version) || (activate && version != activationVersion) ||
        !CodexDesktop::holdsExecutable(*running.front().bundle, executable))
        throw Refusal::unavailable(std::string(
            platformText("Unlock the original account and open the supported Codex Desktop app")));
    return running.front();
}

void CodexDesktopChatOpener::requireUserNotBusy(const platform::RunningApplication& codex,
                                                bool activate) const {
    // Never while the user works in Codex; never within 5 s of any input when Codex comes forward.
    bool busy = !CodexDesktopRoute::mayOpen(codex.active, desktop_.idleSeconds());
    if (activate) {
        const std::optional<double> idle = desktop_.idleSeconds();
        busy = busy || !idle || *idle < CodexDesktop::minimumIdleSeconds;
    }
    if (busy)
        throw Refusal::unavailable("Waiting until you finish using Codex before opening the target chat");
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopLink(std::string url,
                                                                          std::string executable,
                                                                          bool activate,
                                                                          Confirm confirm) const {
    const platform::RunningApplication codex = readyCodex(executable, activate);
    requireUserNotBusy(codex, activate);
    platform::OpenConfiguration configuration{
        .activates = activate, .createsNewInstance = false, .addsToRecentItems = false, .promptsUser = false};
    if (confirm && !confirm())
        co_return;
    std::vector<std::string> urls{std::move(url)};
    const platform::RunningApplication opened =
        co_await desktop_.workspace->open(std::move(urls), *codex.bundle, std::move(configuration));

    // The same instance received the link, and nothing changed meanwhile.
    if (!desktop_.interactive() || opened.pid != codex.pid || !desktop_.stillRuns(codex.pid))
        throw Refusal::unavailable("Codex Desktop changed while opening the chat; rechecking");
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopThread(std::string conversation,
                                                                            std::string home,
                                                                            std::string executable) const {
    std::string link =
        CodexDesktopRoute::url(conversation, home, desktop_.codexHome.string(), platform::canonicalPath);
    co_await openCodexDesktopLink(std::move(link), std::move(executable), false);
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopProject(std::string workspace,
                                                                             std::string home,
                                                                             std::string executable,
                                                                             Confirm confirm) const {
    std::error_code error;
    if (!std::filesystem::is_directory(workspace, error))
        throw Refusal::invalid("Choose an existing project folder");
    std::string link = CodexDesktopRoute::preparationURL(workspace, home, desktop_.codexHome.string(),
                                                         platform::canonicalPath);
    co_await openCodexDesktopLink(std::move(link), std::move(executable), true, std::move(confirm));
}

} // namespace corvane
