#pragma once

#include "domain/agent/ConversationRef.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// What the Codex backend sees of the user's desktop: the session, the running Codex desktop app
// and showing a chat in it. The worker's wiring implements it over the desktop's objects; tests
// hand in fakes. interactive() is a blocking look, called on the blocking executor; the awaited
// operations are awaited on the backend's strand and go to the executors their work needs
// themselves (the desktop's apps on the main executor, files on the blocking one).
class CodexDesktopPort {
public:
    virtual ~CodexDesktopPort() = default;

    // Whether a Codex desktop app can run on this system at all. Where it cannot, the Codex
    // tool's daemon stands in for it, and nothing is asked about a running app.
    virtual bool appReachable() const = 0;
    // Whether the user's own session is on the console and unlocked. Bounded by a short
    // time-out: a session that cannot be asked in time throws Refusal (unsent) with
    // CodexExecutionBackend::sessionUnanswered.
    virtual bool interactive() const = 0;
    // Whether a running desktop app's bundle holds the executable.
    virtual boost::asio::awaitable<bool> holdsExecutable(std::string executable) const = 0;
    // Shows the chat of the Codex home in the desktop app that holds the executable.
    virtual boost::asio::awaitable<void> openChat(CodexConversationReference chat, std::string home,
                                                  std::string executable) const = 0;

protected:
    CodexDesktopPort() = default;
    CodexDesktopPort(const CodexDesktopPort&) = default;
    CodexDesktopPort& operator=(const CodexDesktopPort&) = default;
};

} // namespace corvane
