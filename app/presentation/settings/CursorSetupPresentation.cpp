/*
 * Turns the worker's snapshot, together with what the page and the platform report, into the
 * texts, colours and button states of the Cursor setup. No state is kept here between calls; each
 * function works from its arguments alone. Rows normally go through capabilityRow, while
 * nativeHooks and desktopApprovals build a fixed row themselves where the general wording does not
 * fit. disabledReasons starts from the result of buttons, so a tooltip and the state of its button
 * follow the same conditions. A missing snapshot or Cursor part is accepted throughout.
 */
#include "app/presentation/settings/CursorSetupPresentation.hpp"

#include "app/presentation/DashboardPresentation.hpp"
#include "domain/core/PlatformWording.hpp"

namespace corvane {
namespace {

// The hooks capability's reasons, as the worker gives them, while Corvane's hooks are in Cursor's
// hook file and while they are not.
constexpr std::string_view installedReason = "Cursor native hooks installed";
// nativeHooks compares the worker's reason with this text to choose the installation guidance. If
// the two wordings drift apart, a snapshot that reports missing hooks falls through to the general
// row instead.
constexpr std::string_view notInstalledReason = "Install Cursor hooks from Settings";
constexpr std::string_view notInstalledGuidance =
    "Not installed. Preview hook installation\u2026 below shows what is added, then installs them.";
constexpr std::string_view busyReason = "Wait until the running Cursor command has finished.";

} // namespace

std::string_view CursorSetupPresentation::readinessLine(const std::optional<WorkerSnapshot>& snapshot) {
    // Without a snapshot nothing is known about the desktop, so the general line below is returned
    // rather than a request to unlock.
    if (snapshot && snapshot->desktopAvailable == false)
        return platformText("Return to this Mac account and unlock it. Current checks and receipts stay here "
                            "until you are back.");
    return platformText(
        "Keep Cursor open on this Mac account with its native Allowlist policy. Unknown prompts "
        "and policy denials wait for you. Show one recognized Run prompt to verify the current "
        "connection.");
}

std::string_view CursorSetupPresentation::guide(PlatformReach reach) {
    // The Cursor CLI comes first, as the Overview's Cursor card puts it while it is missing.
    if (!reach.desktopControls)
        return "Install the Cursor CLI, through which Corvane reads your Cursor account, turn on approval "
               "assistance in Automation, then review native hooks. Enabling a switch alone does not verify "
               "the connection.";
    return "Turn on approval assistance in Automation, review native hooks, then verify a recognized Run "
           "prompt. Enabling a switch alone does not verify the connection.";
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::capabilityRow(std::string title, const std::optional<AgentCapability>& capability) {
    const std::string reason = capability ? capability->reason : "Checking…";
    const bool qualified = capability && capability->qualified;
    std::string guidance = DashboardPresentation::cursorGuidance(reason);
    std::optional<std::string> shownReason;
    // Equal texts mean the guidance left the reason as it was; showing it again would put the same
    // sentence in the row twice. The comparison has to come before guidance is moved into the row.
    if (guidance != reason)
        shownReason = reason;
    return {std::move(title),
            {std::move(guidance), qualified ? SettingsTone::secondary : SettingsTone::orange},
            std::move(shownReason)};
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::nativeHooks(const std::optional<WorkerSnapshot>& snapshot, bool hooksInstalled) {
    if (!snapshot || !snapshot->cursor)
        return capabilityRow("Native hooks", std::nullopt);
    AgentCapability hooks = snapshot->cursor->hooks;
    // On disagreement the page's reading replaces both the flag and the reason. After a removal, a
    // snapshot still saying qualified becomes {false, notInstalledReason}, which the next check
    // turns into the installation guidance. When both agree, the worker's own reason is kept, so
    // hooks that are unqualified for another reason still show that reason.
    if (hooks.qualified != hooksInstalled)
        hooks = hooksInstalled ? AgentCapability{true, std::string(installedReason)}
                               : AgentCapability{false, std::string(notInstalledReason)};
    // The reason points the dashboard to Settings; here, inside them, it names the button that
    // installs the hooks instead.
    if (!hooks.qualified && hooks.reason == notInstalledReason)
        return {"Native hooks", {std::string(notInstalledGuidance), SettingsTone::orange}};
    return capabilityRow("Native hooks", hooks);
}

CursorSetupPresentation::CapabilityRow
CursorSetupPresentation::desktopApprovals(const std::optional<WorkerSnapshot>& snapshot,
                                          PlatformReach reach) {
    // Tested before the snapshot, since otherwise the row would say "Checking…" until the worker
    // reported, for something this platform does not offer.
    if (!reach.desktopControls)
        return {"Cursor Desktop approvals",
                {std::string(desktopControlsUnavailableText), SettingsTone::secondary}};
    if (!snapshot || !snapshot->cursor)
        return capabilityRow("Cursor Desktop approvals", std::nullopt);
    return capabilityRow("Cursor Desktop approvals", snapshot->cursor->desktopApprovals);
}

CursorSetupPresentation::Buttons
CursorSetupPresentation::buttons(const std::optional<WorkerSnapshot>& snapshot, PageState page) {
    // The order matters: each test guards the access that follows it.
    const bool accountKnown = snapshot && snapshot->cursor && snapshot->cursor->accountID;
    return {.refresh = !page.busy,
            .useCurrentAccount = !page.busy && accountKnown,
            .reviewWaitingPrompt = !page.busy && !page.paused && page.approvalsEnabled,
            .previewInstall = !page.busy,
            .remove = !page.busy && page.hooksInstalled};
}

CursorSetupPresentation::DisabledReasons
CursorSetupPresentation::disabledReasons(const std::optional<WorkerSnapshot>& snapshot, PageState page) {
    const Buttons enabled = buttons(snapshot, page);
    // A running command disables every button, so its reason wins over the specific one: while
    // busy and paused, the review button says to wait, not to resume. The result is an owned
    // string, so it does not depend on accountStep, which ends with this function.
    const auto unless = [&page](bool pressable, std::string_view reason) {
        if (pressable)
            return std::string();
        return std::string(page.busy ? busyReason : reason);
    };
    // When automation is paused and approvals are off as well, only the pause is named; the other
    // step appears once automation has resumed.
    const std::string_view review = page.paused ? "Resume automation to review a waiting Run prompt."
                                                : "Turn on Cursor approval assistance in Automation first.";
    // While the account cannot be read, what keeps it from being read is the step to take.
    const std::optional<std::string> accountStep =
        snapshot && snapshot->cursor ? DashboardPresentation::cursorAccountStep(*snapshot->cursor)
                                     : std::nullopt;
    // Refresh and the install preview are disabled by a running command alone, so busyReason is
    // the only reason they can show.
    return {.refresh = unless(enabled.refresh, busyReason),
            .useCurrentAccount = unless(enabled.useCurrentAccount,
                                        accountStep ? std::string_view(*accountStep)
                                                    : "Cursor has not reported a signed-in account yet: open "
                                                      "Cursor, sign in, then press Refresh Cursor."),
            .reviewWaitingPrompt = unless(enabled.reviewWaitingPrompt, review),
            .previewInstall = unless(enabled.previewInstall, busyReason),
            .remove = unless(enabled.remove, "No Corvane hooks are installed in Cursor.")};
}

} // namespace corvane
