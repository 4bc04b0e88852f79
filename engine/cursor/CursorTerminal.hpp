#pragma once

#include "domain/cursor/CursorSessionObservation.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

namespace corvane {

// The terminal sessions in which Cursor's command-line chats run. A backend without one delivers
// nothing to a terminal.
class CursorTerminal {
public:
    // What a backend without a terminal says of every terminal delivery.
    static constexpr std::string_view unavailable =
        "The original Cursor terminal prompt is not qualified or is no longer showing";

    virtual ~CursorTerminal() = default;

    // Submits the text to the terminal session that the observation names; throws when the session
    // is gone or shows something else. Runs on its caller's executor.
    virtual boost::asio::awaitable<void> submit(CursorSessionObservation session, std::string text) = 0;
};

} // namespace corvane
