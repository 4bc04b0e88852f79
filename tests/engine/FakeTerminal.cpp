/*
 * Answers an approval source's questions about a terminal from fields that the test sets, and
 * records what would have been typed. A held sessions() call parks its completion handler in
 * held_, and release() posts it back to the caller's executor. The result is chosen only after
 * that, so a test can change listed or sessionsError while the call waits.
 */
#include "tests/engine/FakeTerminal.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace corvane::testing {

boost::asio::awaitable<bool> FakeTerminal::isRunning() {
    ++runningChecks;
    co_return running;
}

boost::asio::awaitable<std::vector<TerminalSession>> FakeTerminal::sessions() {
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

boost::asio::awaitable<bool> FakeTerminal::send(std::string sessionID,
                                                std::vector<std::string> confirmMarkers, int tailLines,
                                                KeySequence keys) {
    // Recorded before the error is looked at, so an attempt that throws is in typed too.
    typed.push_back({std::move(sessionID), std::move(confirmMarkers), tailLines, std::move(keys)});
    if (sendError)
        throw *sendError;
    co_return sendResult;
}

void FakeTerminal::release() {
    holdSessions = false;
    if (!held_)
        return;
    // Taken out and cleared before it is resumed, since a completion handler may be called only
    // once; a second release() then finds nothing.
    auto resume = std::move(*held_);
    held_.reset();
    std::move(resume)();
}

std::optional<ScreenMatch> PromptLineMatcher::match(const ScreenText& screen) const {
    for (const std::string& line : screen.lines) {
        // Only a line that begins with the marker counts, and the first one wins: "PROMPT ls"
        // gives the summary "ls".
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

} // namespace corvane::testing
