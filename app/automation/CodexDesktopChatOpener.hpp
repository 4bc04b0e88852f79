#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

namespace platform {
class DesktopSession;
class IdleClock;
class Workspace;
} // namespace platform

// Shows a Codex conversation, or starts a new chat in a project folder, in the Codex desktop app
// that already runs, by handing it a Codex desktop link. It acts only on the user's own unlocked
// desktop and a supported Codex build that holds the executable the system uses, never while the
// user works in Codex (and, when it brings Codex to the front, never within 5 s of any input),
// and confirms afterwards that the same Codex instance received the link.
//
// Runs on the main executor; its only wait is the workspace's open. The object must outlive the
// calls it runs.
class CodexDesktopChatOpener {
public:
    // Asked just before the link is opened: true opens it, false stops quietly, a throw aborts.
    using Confirm = std::function<bool()>;

    struct Services {
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<const platform::DesktopSession> session;
        std::shared_ptr<const platform::IdleClock> idle;
        std::filesystem::path userHome; // the default Codex home is ".codex" in it
    };

    explicit CodexDesktopChatOpener(Services services);

    // Opens the link with the running Codex app: brought to the front only with `activate`,
    // which also needs version "26.1106.51428" and 5 s without any input. Throws
    // ContinuationFailure (unavailable) with the reason it did not, the failure of `confirm`, or
    // the workspace's own failure.
    boost::asio::awaitable<void> openCodexDesktopLink(std::string url, std::string executable, bool activate,
                                                      Confirm confirm = {}) const;

    // Shows the conversation of the Codex home in the background.
    boost::asio::awaitable<void> openCodexDesktopThread(std::string conversation, std::string home,
                                                        std::string executable) const;

    // Starts a new chat in the project folder, bringing Codex to the front. Throws
    // ContinuationFailure (invalid) "Choose an existing project folder" when it is not a folder.
    boost::asio::awaitable<void> openCodexDesktopProject(std::string workspace, std::string home, std::string executable,
                                                         Confirm confirm = {}) const;

private:
    std::string defaultHome() const;

    Services services_;
};

} // namespace corvane
