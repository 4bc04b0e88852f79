/*
 * Compares how far two clocks advanced between calls and reports a sleep when the continuous one
 * gained at least a second on the other.
 */
#include "domain/approval/SleepRecoveryClock.hpp"

#include <cmath>

namespace corvane {
namespace {

constexpr double shortestSleep = 1.0;

bool usable(double reading) {
    return std::isfinite(reading) && reading >= 0;
}

} // namespace

bool SleepRecoveryClock::observe(double continuous, double awake) {
    if (!usable(continuous) || !usable(awake)) {
        previous.reset();
        return false;
    }
    const Reading current{continuous, awake};
    const std::optional<Reading> before = previous;
    // Replaced before any comparison, so a sleep is reported once and gaps under a second never
    // add up.
    previous = current;
    if (!before || continuous < before->continuous || awake < before->awake)
        return false;
    const double slept = (continuous - before->continuous) - (awake - before->awake);
    return slept >= shortestSleep;
}

} // namespace corvane
