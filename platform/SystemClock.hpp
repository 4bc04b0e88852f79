#pragma once

#include "domain/core/Clock.hpp"

namespace corvane::platform {

// The machine's clocks: the wall clock (CLOCK_REALTIME), uptime (CLOCK_MONOTONIC, which stops
// while the machine sleeps) and continuous time (CLOCK_BOOTTIME, which does not).
class SystemClock final : public Clock {
public:
    Date now() const override;
    double uptime() const override;
    double continuous() const override;
};

} // namespace corvane::platform
