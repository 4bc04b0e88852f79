#include "app/presentation/settings/AutomationPresentation.hpp"

namespace corvane {

bool AutomationPresentation::claudeCoverage(const AppSettings& settings) {
    return settings.hooksEnabled || settings.iTermScreensEnabled;
}

std::string_view AutomationPresentation::cursorApprovalLine(const std::optional<WorkerSnapshot>& snapshot) {
    const bool recorded = snapshot && snapshot->cursor && snapshot->cursor->desktopApprovals &&
                          snapshot->cursor->desktopApprovals->qualified;
    return recorded ? "Approval check recorded" : "Setup required before approval assistance is available";
}

} // namespace corvane
