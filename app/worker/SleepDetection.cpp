/*
 * Compares continuous time with awake time taken at nearly the same instant.
 */
#include "app/worker/SleepDetection.hpp"

#include "domain/core/Clock.hpp"

namespace corvane {

bool SleepDetection::slept(const Clock& clock) {
    const double before = clock.uptime();
    const double continuous = clock.continuous();
    const double after = clock.uptime();
    if (after - before >= widestBracket)
        return false;
    // The midpoint is less than 5 ms off: readings of 100.000 and 100.004 give 100.002.
    return readings_.observe(continuous, (before + after) / 2);
}

} // namespace corvane
