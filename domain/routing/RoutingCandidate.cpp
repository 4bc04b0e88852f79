/*
 * Finds a candidate's earliest allowance reset in one pass over its windows, which need no
 * particular order.
 */
#include "domain/routing/RoutingCandidate.hpp"

namespace corvane {

std::optional<Date> RoutingCandidate::earliestReset() const {
    if (!allowance)
        return std::nullopt;
    std::optional<Date> earliest;
    for (const WorkAllowanceWindow& window : allowance->windows) {
        // The first window is always taken; resets at 15:00, 12:00 and 18:00 give 12:00.
        if (!earliest || window.resetsAt < *earliest)
            earliest = window.resetsAt;
    }
    return earliest;
}

} // namespace corvane
