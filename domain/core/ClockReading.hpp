#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"

namespace corvane {

// One instant read from two clocks: the wall-clock date, for what is stamped, stored and shown,
// and the continuous monotonic clock, on which every duration is measured. The wall clock can be
// stepped (a time server's correction, a change by hand); the continuous clock only ever runs on,
// through sleep too, so a duration taken from it is the time that really passed.
struct ClockReading {
    Date date;
    double continuous = 0; // seconds

    static ClockReading of(const Clock& clock) { return ClockReading{clock.now(), clock.continuous()}; }

    // The same instant `seconds` later on both clocks.
    ClockReading advanced(double seconds) const {
        return ClockReading{date.advanced(seconds), continuous + seconds};
    }
    // Seconds from `earlier` to this reading, on the continuous clock.
    double secondsSince(const ClockReading& earlier) const { return continuous - earlier.continuous; }
    // Whether this reading's instant has come by `now`, on the continuous clock.
    bool reachedBy(const ClockReading& now) const { return continuous <= now.continuous; }

    friend bool operator==(const ClockReading&, const ClockReading&) = default;
};

} // namespace corvane
