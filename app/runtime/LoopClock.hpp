#pragma once

#include <boost/asio/awaitable.hpp>

namespace corvane {

// The clock a periodic loop beats on: what it reads and how it waits. It must count on while the
// machine sleeps, so that a beat after a sleep is not put off by the time slept.
class LoopClock {
public:
    virtual ~LoopClock() = default;

    // The clock's reading, in seconds.
    virtual double now() const = 0;
    // Waits the given seconds on the clock; cancelling the awaiting task ends it early.
    virtual boost::asio::awaitable<void> sleep(double seconds) = 0;

protected:
    LoopClock() = default;
    LoopClock(const LoopClock&) = default;
    LoopClock& operator=(const LoopClock&) = default;
};

} // namespace corvane
