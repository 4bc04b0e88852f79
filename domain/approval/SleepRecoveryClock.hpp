#pragma once

#include <optional>

namespace corvane {

// Tells a periodic loop that the machine slept since it last looked, from two clocks read at the
// same moment: one that keeps counting during sleep (continuous) and one that stops (awake).
// Between two readings both advance alike unless the machine slept.
struct SleepRecoveryClock {
    struct Reading {
        double continuous = 0;
        double awake = 0;
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    std::optional<Reading> previous; // the last accepted reading

    // Takes a pair of readings in seconds. True when at least one second of sleep lies between
    // the previous accepted reading and this one; each sleep is reported once. An unusable
    // reading (not finite, or negative) forgets the previous one; a clock that went backwards
    // starts a new comparison.
    bool observe(double continuous, double awake);

    friend bool operator==(const SleepRecoveryClock&, const SleepRecoveryClock&) = default;
};

} // namespace corvane
