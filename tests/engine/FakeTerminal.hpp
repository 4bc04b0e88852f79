#pragma once

#include "domain/approval/ScreenPromptMatcher.hpp"
#include "engine/sources/TerminalScripting.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <utility>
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

    boost::asio::awaitable<bool> isRunning() override { co_return running; }

    boost::asio::awaitable<std::vector<TerminalSession>> sessions() override {
        if (holdSessions) {
            co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
                [this](auto handler) {
                    auto executor = boost::asio::get_associated_executor(handler);
                    held_.emplace([executor, handler = std::move(handler)]() mutable {
                        boost::asio::post(executor, std::move(handler));
                    });
                },
                boost::asio::use_awaitable);
        }
        if (sessionsError)
            throw *sessionsError;
        co_return listed;
    }

    boost::asio::awaitable<bool> send(std::string sessionID, std::vector<std::string> confirmMarkers,
                                      int tailLines, KeySequence keys) override {
        typed.push_back({std::move(sessionID), std::move(confirmMarkers), tailLines, std::move(keys)});
        if (sendError)
            throw *sendError;
        co_return sendResult;
    }

    // Lets a held sessions() call answer.
    void release() {
        holdSessions = false;
        if (!held_)
            return;
        auto resume = std::move(*held_);
        held_.reset();
        std::move(resume)();
    }

    bool running = true;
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

    std::optional<ScreenMatch> match(const ScreenText& screen) const override {
        for (const std::string& line : screen.lines) {
            if (!line.starts_with(marker))
                continue;
            return ScreenMatch{.family = PromptFamily::command,
                               .identity = line,
                               .summary = line.substr(marker.size()),
                               .keys = KeySequence{"1", true},
                               .confirmMarkers = {line},
                               .confirmTailLines = 3};
        }
        return std::nullopt;
    }
};

} // namespace corvane::testing
