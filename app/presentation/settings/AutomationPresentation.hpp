#pragma once

#include "domain/approval/AppSettings.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <string_view>

namespace corvane {

// What the Automation page shows beside its switches.
struct AutomationPresentation {
    // The Claude Code switch covers the permission hook and the terminal screens: on when either is.
    static bool claudeCoverage(const AppSettings& settings);

    // "Approval check recorded" once the worker reports Cursor's desktop approvals qualified;
    // "Setup required before approval assistance is available" for anything less, also before
    // the first snapshot.
    static std::string_view cursorApprovalLine(const std::optional<WorkerSnapshot>& snapshot);
};

} // namespace corvane
