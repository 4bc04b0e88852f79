/*
 * Picks the wording and the one switch state shown beside the Automation page's switches. The
 * functions read only their arguments and keep no state, so they can be called in any order. An
 * absent snapshot or section counts the same as one that reports nothing, which lets the page be
 * drawn before the worker has reported. The texts are string literals, so the returned views stay
 * valid.
 */
#include "app/presentation/settings/AutomationPresentation.hpp"

#include "domain/routing/AccountSummary.hpp"

#include <algorithm>

namespace corvane {

bool AutomationPresentation::claudeCoverage(const AppSettings& settings, PlatformReach reach) {
    return settings.hooksEnabled || (settings.iTermScreensEnabled && reach.terminalScreens);
}

std::string_view AutomationPresentation::allowanceNote(const std::optional<WorkerSnapshot>& snapshot) {
    const bool saved =
        snapshot && snapshot->routing &&
        std::ranges::any_of(snapshot->routing->summaries(), [](const auto& summary) {
            // One summary must meet all three conditions: a verified account without caps beside
            // an unverified one with caps still counts as no saved policy.
            return summary.verified && summary.product == AgentProduct::codex && !summary.budget.caps.empty();
        });
    return saved ? "Uses the saved weekly-only allowance policy."
                 : "No allowance policy is saved yet; set one with Manage allowance.";
}

std::string_view AutomationPresentation::cursorApprovalLine(const std::optional<WorkerSnapshot>& snapshot,
                                                            PlatformReach reach) {
    const CursorSnapshot* cursor = snapshot && snapshot->cursor ? &*snapshot->cursor : nullptr;
    // The reach picks one source with no fallback: with desktop controls, qualified hook approvals
    // do not count while desktopApprovals is absent or unqualified.
    const bool recorded =
        cursor && (reach.desktopControls ? cursor->desktopApprovals && cursor->desktopApprovals->qualified
                                         : cursor->approvals.qualified);
    return recorded ? "Approval check recorded" : "Setup required before approval assistance is available";
}

std::string_view AutomationPresentation::cursorSwitchTitle(PlatformReach reach) {
    return reach.desktopControls ? "Cursor Run prompts" : "Cursor permission prompts";
}

std::optional<std::string_view> AutomationPresentation::cursorDesktopNote(PlatformReach reach) {
    if (reach.desktopControls)
        return std::nullopt;
    return "Answers the prompts that reach Corvane through Cursor's hooks. Run buttons in Cursor's "
           "window are not pressed on Linux.";
}

std::string_view AutomationPresentation::claudeNote(PlatformReach reach) {
    if (reach.terminalScreens)
        return "Uses the native Claude Code permission hook. SSH coverage is configured separately.";
    return "Uses the native Claude Code permission hook.";
}

std::string_view AutomationPresentation::claudeSetupTitle(bool hookAnswers) {
    return hookAnswers ? "Review Claude Code setup" : "Set up Claude Code";
}

} // namespace corvane
