#pragma once

#include "domain/approval/SleepRecoveryClock.hpp"

namespace corvane {

class Clock;

// Tells whether the machine slept since the previous look, from the clock's continuous time
// (which counts sleep) read between two readings of its awake time. A bracket of 10 ms or more is
// too wide to compare and counts as no sleep, keeping the previous reading; the first look never
// finds sleep.
class SleepDetection {
public:
    static constexpr double widestBracket = 0.01;

    bool slept(const Clock& clock);

private:
    SleepRecoveryClock readings_;
};

} // namespace corvane
