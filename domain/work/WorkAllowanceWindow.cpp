/*
 * Builds a window's display label, putting a duration prefix before weekly and five-hour names
 * only.
 */
#include "domain/work/WorkAllowanceWindow.hpp"

namespace corvane {

std::string WorkAllowanceWindow::label() const {
    if (durationMinutes == weeklyMinutes) return "Weekly \u00B7 " + name;
    if (durationMinutes == fiveHourMinutes) return "5-hour \u00B7 " + name;
    return name;
}

} // namespace corvane
