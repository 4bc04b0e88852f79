#include "app/presentation/settings/CursorSetupPresentation.hpp"

#include "app/presentation/DashboardPresentation.hpp"
#include "domain/core/PlatformWording.hpp"

namespace corvane {

std::string_view CursorSetupPresentation::readinessLine(const std::optional<WorkerSnapshot>& snapshot) {
    if (snapshot && snapshot->desktopAvailable == false)
        return platformText("Return to this Mac account and unlock it. Current checks and receipts stay here "
                            "until you are back.");
    return platformText(
        "Keep Cursor open on this Mac account with its native Allowlist policy. Unknown prompts "
        "and policy denials wait for you. Show one recognized Run prompt to verify the current "
        "connection.");
}

std::string_view CursorSetupPresentation::guide(PlatformReach reach) {
    if (!reach.desktopControls)
        return "Turn on approval assistance in Automation, then review native hooks. Enabling a switch alone "
               "does not verify the connection.";
    return "Turn on approval assistance in Automation, review native hooks, then verify a recognized Run "
           "prompt. Enabling a switch alone does not verify the connection.";
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::capabilityRow(std::string title, const std::optional<AgentCapability>& capability) {
    const std::string reason = capability ? capability->reason : "Checking…";
    const bool qualified = capability && capability->qualified;
    std::string guidance = DashboardPresentation::cursorGuidance(reason);
    std::optional<std::string> shownReason;
    if (guidance != reason)
        shownReason = reason;
    return {std::move(title),
            {std::move(guidance), qualified ? SettingsTone::secondary : SettingsTone::orange},
            std::move(shownReason)};
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::nativeHooks(const std::optional<WorkerSnapshot>& snapshot) {
    if (!snapshot || !snapshot->cursor)
        return capabilityRow("Native hooks", std::nullopt);
    return capabilityRow("Native hooks", snapshot->cursor->hooks);
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::desktopApprovals(const std::optional<WorkerSnapshot>& snapshot,
                                          PlatformReach reach) {
    if (!reach.desktopControls)
        return {"Cursor Desktop approvals",
                {std::string(desktopControlsUnavailableText), SettingsTone::secondary}};
    if (!snapshot || !snapshot->cursor)
        return capabilityRow("Cursor Desktop approvals", std::nullopt);
    return capabilityRow("Cursor Desktop approvals", snapshot->cursor->desktopApprovals);
}

CursorSetupPresentation::Buttons
CursorSetupPresentation::buttons(const std::optional<WorkerSnapshot>& snapshot, PageState page) {
    const bool accountKnown = snapshot && snapshot->cursor && snapshot->cursor->accountID;
    return {.refresh = !page.busy,
            .useCurrentAccount = !page.busy && accountKnown,
            .reviewWaitingPrompt = !page.busy && !page.paused && page.approvalsEnabled,
            .previewInstall = !page.busy,
            .remove = !page.busy};
}

} // namespace corvane
