/*
 * Words a usage window for display by its exact length and judges whether its reading is
 * believable.
 */
#include "domain/agent/WorkAllowanceWindow.hpp"

#include <cmath>

namespace corvane {

std::string WorkAllowanceWindow::label() const {
    // An absent duration equals neither constant, so such a window shows its bare name.
    if (durationMinutes == weeklyMinutes)
        return "Weekly \u00B7 " + name;
    if (durationMinutes == fiveHourMinutes)
        return "5-hour \u00B7 " + name;
    return name;
}

bool WorkAllowanceWindow::isPlausible(Date now) const {
    return std::isfinite(usedPercent) && usedPercent >= 0 && usedPercent <= 100 && resetsAt > now;
}

} // namespace corvane
