/*
 * Decides which allowance windows a percentage cap covers, each unset criterion matching any
 * window.
 */
#include "domain/agent/AllowanceCap.hpp"

#include <cmath>

namespace corvane {

bool AllowanceCap::isValidPercent(double percent) {
    return std::isfinite(percent) && percent >= 1 && percent <= 100;
}

std::string AllowanceCap::id() const {
    if (pool)
        return *pool;
    if (durationMinutes)
        return std::to_string(*durationMinutes);
    return "all";
}

bool AllowanceCap::matches(const WorkAllowanceWindow& window) const {
    if (pool && *pool != window.name)
        return false;
    if (!durationMinutes)
        return true;
    // Equality is exact, with no tolerance: a cap of 300 minutes does not match a window reporting
    // 300.5.
    return window.durationMinutes && *window.durationMinutes == static_cast<double>(*durationMinutes);
}

} // namespace corvane
