#pragma once

#include "domain/approval/ScreenPromptMatcher.hpp"
#include "engine/sources/TerminalScripting.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// A terminal whose answers the test scripts. sessions() can be held until the test releases it,
// to let other calls in while a scan waits for the terminal.
class FakeTerminal final : public TerminalScripting {
public:
    struct Typed {
        std::string session;
        std::vector<std::string> confirmMarkers;
        int tailLines = 0;
        KeySequence keys;
        friend bool operator==(const Typed&, const Typed&) = default;
    };

    std::string terminalName() const override { return "iTerm2"; }

    bool scriptable() override { return hostInstalled; }
    boost::asio::awaitable<bool> isRunning() override;
    boost::asio::awaitable<std::vector<TerminalSession>> sessions() override;
    boost::asio::awaitable<bool> send(std::string sessionID, std::vector<std::string> confirmMarkers,
                                      int tailLines, KeySequence keys) override;

    // Lets a held sessions() call answer.
    void release();

    bool hostInstalled = true;
    bool running = true;
    int runningChecks = 0; // calls of isRunning()
    std::vector<TerminalSession> listed;
    std::optional<TerminalScriptingError> sessionsError;
    bool holdSessions = false;
    bool sendResult = true;
    std::optional<TerminalScriptingError> sendError;
    std::vector<Typed> typed;

private:
    std::optional<boost::asio::any_completion_handler<void()>> held_;
};

// Finds a line "PROMPT <what>" anywhere on the screen; its identity is the whole line.
class PromptLineMatcher final : public ScreenPromptMatcher {
public:
    static constexpr std::string_view marker = "PROMPT ";

    Agent agent() const override { return Agent::claudeCode; }

    std::optional<ScreenMatch> match(const ScreenText& screen) const override;
};

} // namespace corvane::testing
