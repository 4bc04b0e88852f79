#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"

namespace corvane::testing {

// A clock that moves only when told to. advance() moves all three readings together;
// sleep() moves the wall and continuous clocks but not uptime, as a machine sleep would;
// stepWallClock() and set() move only the wall clock, as a time server's correction or a change
// of the time by hand would.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{0}, double uptime = 1000, double continuous = 1000)
        : now_(start)
        , uptime_(uptime)
        , continuous_(continuous) {}

    Date now() const override { return now_; }
    double uptime() const override { return uptime_; }
    double continuous() const override { return continuous_; }

    void advance(double seconds) {
        now_ = now_.advanced(seconds);
        uptime_ += seconds;
        continuous_ += seconds;
    }
    void sleep(double seconds) {
        now_ = now_.advanced(seconds);
        continuous_ += seconds;
    }
    void stepWallClock(double seconds) { now_ = now_.advanced(seconds); }
    void set(Date now) { now_ = now; }

private:
    Date now_;
    double uptime_;
    double continuous_;
};

} // namespace corvane::testing
