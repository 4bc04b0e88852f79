#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

// Waiting until Cursor's composer reads back exactly the message that was typed into it.
struct CursorDraftEntry {
    // Reads the composer with `read` until it gives `expected`: at most 40 reads, each starting
    // less than 2 seconds after the first `now` reading (seconds), with one `wait` after every
    // read that did not match. An absent read counts as a different text; a clock that goes
    // backwards or stops being finite ends the wait. Errors of `read` and `wait` propagate, and a
    // cancelled coroutine stops before its next read with asio's operation_aborted error.
    static boost::asio::awaitable<bool> waitForExact(std::string expected, std::function<double()> now,
                                                     std::function<std::optional<std::string>()> read,
                                                     std::function<boost::asio::awaitable<void>()> wait);
};

} // namespace corvane
