#pragma once

#include "domain/core/Date.hpp"

namespace corvane {

// The source of time for everything that waits, counts down or stamps. Engines take one so that
// tests can drive them with a clock that moves only when told to; the system's clock is the
// platform's.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time.
    virtual Date now() const = 0;
    // Seconds on a monotonic clock that stops while the machine sleeps.
    virtual double uptime() const = 0;
    // Seconds on a monotonic clock that keeps counting while the machine sleeps.
    virtual double continuous() const = 0;
};

} // namespace corvane
