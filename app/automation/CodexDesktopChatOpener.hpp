#pragma once

#include "app/automation/CodexDesktop.hpp"
#include "domain/agent/ConversationRef.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Shows a Codex conversation, or starts a new chat in a project folder, in the Codex desktop app
// that already runs, by handing it a Codex desktop link. It acts only on the user's own unlocked
// desktop and a supported Codex build that holds the executable the system uses, never while the
// user works in Codex (and, when it brings Codex to the front, never within 5 s of any input),
// and confirms afterwards that the same Codex instance received the link.
//
// Runs on the main executor, where the workspace's running apps are listed and the link is
// opened. Every look that may block (the session and the idle time, which the session manager
// answers; the app's Info.plist; making paths canonical) runs on the blocking executor, so the
// main thread goes on serving meanwhile; a session manager that does not answer in time stops
// the opening with CodexDesktop::sessionUnanswered. The object must outlive the calls it runs.
class CodexDesktopChatOpener {
public:
    // Awaited on the main executor just before the link is opened: true opens it, false stops
    // quietly, a throw aborts.
    using Confirm = std::function<boost::asio::awaitable<bool>()>;

    // The only build that is brought to the front.
    static constexpr std::string_view activationVersion = "26.1106.51428";

    CodexDesktopChatOpener(CodexDesktop desktop, boost::asio::any_io_executor blocking);

    // Opens the link with the running Codex app, brought to the front only with `activate`,
    // which also needs version "26.1106.51428" and 5 s without any input. Without `confirm` the
    // link is opened as if it answered true. Throws Refusal (unavailable) with the
    // reason it did not open, the failure of `confirm`, or the workspace's own failure.
    boost::asio::awaitable<void> openCodexDesktopLink(std::string url, std::string executable, bool activate,
                                                      Confirm confirm = {}) const;

    // Shows the conversation of the Codex home in the background; the link builder's failure
    // when the home is not the default one or the id is not a conversation's.
    boost::asio::awaitable<void> openCodexDesktopThread(CodexConversationReference conversation,
                                                        std::string home, std::string executable) const;

    // Starts a new chat in the project folder, bringing Codex to the front. Throws
    // Refusal (invalid) "Choose an existing project folder" when it is not a folder.
    boost::asio::awaitable<void> openCodexDesktopProject(std::string workspace, std::string home,
                                                         std::string executable, Confirm confirm = {}) const;

private:
    // The one running Codex instance among those listed that the link may go to, when opening it
    // now would not disturb the user; throws why not otherwise. A blocking look.
    static platform::RunningApplication readyCodex(const CodexDesktop& desktop,
                                                   const std::vector<platform::RunningApplication>& running,
                                                   const std::string& executable, bool activate);
    // Throws when opening now would disturb the user. A blocking look.
    static void requireUserNotBusy(const CodexDesktop& desktop, const platform::RunningApplication& codex,
                                   bool activate);

    CodexDesktop desktop_;
    boost::asio::any_io_executor blocking_;
};

} // namespace corvane
