/*
 * Neither function has any effect: the check ignores both arguments and never blocks.
 */
#include "app/services/AutomationPermission.hpp"

namespace corvane {

AutomationPermission checkAutomationPermission(std::string_view, bool) {
    return AutomationPermission::unknown;
}

void openAutomationPrivacySettings() {}

} // namespace corvane
