#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>

namespace corvane::platform {

// A timer of the clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME): a wait
// that spans a sleep of the machine ends when it is due, with one wake-up, where a monotonic
// timer would end late by the time slept.
class ContinuousTimer {
public:
    explicit ContinuousTimer(const boost::asio::any_io_executor& executor);

    // Waits for the duration (none for a duration of zero or less). Cancelling the awaiting
    // coroutine ends the wait with boost::system::system_error (operation_aborted).
    boost::asio::awaitable<void> wait(std::chrono::nanoseconds duration);

private:
    boost::asio::posix::stream_descriptor timer_;
};

} // namespace corvane::platform
