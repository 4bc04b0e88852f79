/*
 * Opens a link in the running Codex Desktop app and refuses when the app, the session or the user
 * is not ready. The thread and project entry points build their link on the blocking executor and
 * hand it to openCodexDesktopLink(), the thread with activate false and the project with true.
 * That method checks readiness, asks its Confirm if it has one, opens the link and then looks
 * again, so a refusal may also come after the link was handed over.
 */
#include "app/automation/CodexDesktopChatOpener.hpp"

#include "app/services/SystemServices.hpp"
#include "domain/codex/CodexDesktopContract.hpp"
#include "domain/codex/CodexDesktopRoute.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/DesktopSession.hpp"
#include "storage/AppBundleInfo.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

CodexDesktopChatOpener::CodexDesktopChatOpener(CodexDesktop desktop, boost::asio::any_io_executor blocking)
    : desktop_(std::move(desktop))
    , blocking_(std::move(blocking)) {}

platform::RunningApplication
CodexDesktopChatOpener::readyCodex(const CodexDesktop& desktop,
                                   const std::vector<platform::RunningApplication>& running,
                                   const std::string& executable, bool activate) {
    // The session is read once, so that the unanswered check and the readiness test below judge
    // the same state.
    const platform::DesktopSessionState session = desktop.session->state();
    if (session.unanswered)
        throw Refusal::unavailable(std::string(CodexDesktop::sessionUnanswered));
    // With no instance, several, or one without a bundle, plist stays empty and the test below
    // refuses. The order of that test matters: !plist comes before the reads through plist and
    // before running.front().
    const bool one = running.size() == 1 && running.front().bundle;
    const auto plist = one ? AppBundleInfo::info(*running.front().bundle) : std::nullopt;
    const auto version = plist ? plist->text("CFBundleShortVersionString") : std::nullopt;
    // Bringing the app forward is held to the one activationVersion, on top of the supported
    // versions.
    if (!desktopSessionReadiness(session) || !plist ||
        plist->text("CFBundleIdentifier") != CodexDesktop::bundleIdentifier ||
        !CodexDesktopContract::supportsApp(version) || (activate && version != activationVersion) ||
        !CodexDesktop::holdsExecutable(*running.front().bundle, executable))
        throw Refusal::unavailable(std::string(
            platformText("Unlock the original account and open the supported Codex Desktop app")));
    requireUserNotBusy(desktop, running.front(), activate);
    return running.front();
}

void CodexDesktopChatOpener::requireUserNotBusy(const CodexDesktop& desktop,
                                                const platform::RunningApplication& codex, bool activate) {
    // Never while the user works in Codex; never within 5 s of any input when Codex comes forward.
    const std::optional<double> idle = desktop.idleSeconds();
    bool busy = !CodexDesktopRoute::mayOpen(codex.active, idle);
    // With activate true, 3.2 idle seconds count as busy, 5.0 do not by this test, and an unknown
    // idle time does. With activate false, mayOpen() alone decides.
    if (activate)
        busy = busy || !idle || *idle < CodexDesktop::minimumIdleSeconds;
    if (busy)
        throw Refusal::unavailable("Waiting until you finish using Codex before opening the target chat");
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopLink(std::string url,
                                                                          std::string executable,
                                                                          bool activate,
                                                                          Confirm confirm) const {
    // The running apps are listed here, on the main executor; the looks at them and at the
    // session run on the blocking one.
    std::function<platform::RunningApplication()> ready = [desktop = desktop_, running = desktop_.running(),
                                                           executable = std::move(executable), activate] {
        return readyCodex(desktop, running, executable, activate);
    };
    const platform::RunningApplication codex = co_await runBlocking(blocking_, std::move(ready));
    platform::OpenConfiguration configuration{
        .activates = activate, .createsNewInstance = false, .addsToRecentItems = false, .promptsUser = false};
    // Asked after the readiness checks and right before the open. A false answer ends the call
    // normally, with nothing opened and nothing thrown.
    if (confirm && !co_await confirm())
        co_return;
    std::vector<std::string> urls{std::move(url)};
    // The bundle can be dereferenced because readyCodex() returns only an instance that has one.
    const platform::RunningApplication opened =
        co_await desktop_.workspace->open(std::move(urls), *codex.bundle, std::move(configuration));

    // The same instance received the link, and nothing changed meanwhile.
    if (!co_await desktop_.interactiveOn(blocking_) || opened.pid != codex.pid ||
        !desktop_.stillRuns(codex.pid))
        throw Refusal::unavailable("Codex Desktop changed while opening the chat; rechecking");
}

boost::asio::awaitable<void>
CodexDesktopChatOpener::openCodexDesktopThread(CodexConversationReference conversation, std::string home,
                                               std::string executable) const {
    // Making the homes canonical looks at the files.
    std::function<std::string()> route = [conversation = std::move(conversation), home = std::move(home),
                                          codexHome = desktop_.codexHome.string()] {
        return CodexDesktopRoute::url(conversation.id, home, codexHome, platform::canonicalPath);
    };
    std::string link = co_await runBlocking(blocking_, std::move(route));
    // With activate false, neither the exact version nor the minimum idle time is asked for, and
    // no Confirm is passed.
    co_await openCodexDesktopLink(std::move(link), std::move(executable), false);
}

boost::asio::awaitable<void> CodexDesktopChatOpener::openCodexDesktopProject(std::string workspace,
                                                                             std::string home,
                                                                             std::string executable,
                                                                             Confirm confirm) const {
    std::function<std::string()> route = [workspace = std::move(workspace), home = std::move(home),
                                          codexHome = desktop_.codexHome.string()] {
        std::error_code error;
        // With the error code, a folder that cannot be looked at gives false in place of a
        // filesystem exception, so it meets the same refusal as a missing one or a plain file.
        if (!std::filesystem::is_directory(workspace, error))
            throw Refusal::invalid("Choose an existing project folder");
        return CodexDesktopRoute::preparationURL(workspace, home, codexHome, platform::canonicalPath);
    };
    std::string link = co_await runBlocking(blocking_, std::move(route));
    // The Confirm is passed on rather than asked here, so it is put only once Codex has been found
    // ready.
    co_await openCodexDesktopLink(std::move(link), std::move(executable), true, std::move(confirm));
}

} // namespace corvane
