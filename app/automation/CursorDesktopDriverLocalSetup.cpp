// The driver's local-environment setup on Cursor's chat-creation page: one explicit step further
// from the reserved chat's idle, empty page (open the environment picker, choose "This Mac" in the
// "Select Instance" menu, or press "Repositories"). Each press is preceded by proof that the page
// is idle, empty, on the current Space and still the verified chat's; each wait is followed by a
// check of everything that could have changed during it. Nothing is retried.
#include "app/automation/CursorAccessibilityReaders.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace corvane {

using platform::AXElement;
using SetupAction = CursorDesktopCreation::SetupAction;

namespace {

constexpr double focusPause = 0.15;
constexpr double pickerPause = 0.25;
constexpr double setupActionPause = 0.25;
constexpr std::string_view idlePageNeeded = "Cursor setup waits for an idle, empty creation page";
constexpr std::string_view noMenuAction = "Cursor does not expose the observed environment menu action";

[[noreturn]] void holdSetup(std::string_view reason) {
    throw CodexQueueError::couldNotRun(std::string(reason));
}

bool offersAction(const platform::AXResult<std::vector<std::string>>& names, std::string_view action) {
    return names.ok() && std::ranges::find(*names.value, action) != names.value->end();
}

} // namespace

asio::awaitable<AgentCapability> CursorDesktopDriver::localSetup(AgentTargetIdentity identity,
                                                                 SetupAction action, std::uint64_t generation,
                                                                 AXElement window,
                                                                 std::vector<AXElement> walked,
                                                                 std::vector<AXElement> prompts) {
    platform::Accessibility& accessibility = platform_.accessibility;
    const auto emptyPrompt = [&](std::span<const AXElement> fields) {
        return fields.size() == 1 && CursorDesktopCreation::emptyComposer(
                                         stringAttribute(accessibility, fields.front(), "AXValue"));
    };
    const auto sameWindow = [&] { return targetWindow(identity) == window; };
    const auto onVersion = [&](const std::string& version) {
        const auto installed = installedVersion();
        return installed && *installed == version;
    };

    // The idle, empty page of the verified chat, in the one Cursor the chat belongs to.
    if (!emptyPrompt(prompts) || hasButtonLabelled(walked, stopLabels) || !idleFor(minimumIdleSeconds))
        holdSetup(idlePageNeeded);
    const auto cursor = runningCursorOf(identity);
    if (!cursor)
        holdSetup(idlePageNeeded);

    // Only the window that is Cursor's one window on this Space is brought forward.
    const auto focusable = [&] {
        return CursorDesktopCreation::mayFocusWindow(elementFrame(window), windowCensus(cursor->pid).frames);
    };
    if (!isActive(cursor->pid)) {
        if (!focusable() || !offersAction(accessibility.actionNames(window), "AXRaise") ||
            accessibility.performAction(window, "AXRaise") != platform::axError::success ||
            !platform_.workspace.activate(cursor->pid))
            holdSetup("Cursor setup needs its idle window on the current Space");
        co_await platform_.sleep(focusPause);
    }
    if (!pauseUnchanged(generation) || !interactive() || !isActive(cursor->pid) ||
        !installation.verifyDesktopTarget(identity) || !sameWindow() || !focusable())
        holdSetup("Cursor changed while focusing its explicit setup picker");

    // The picker and the page once more, now that Cursor is in front.
    const std::vector<AXElement> pickerWalk = boundedWalk(window);
    const std::vector<AXElement> pickerPrompts = promptFields(pickerWalk);
    const std::vector<AXElement> pickers = environmentPickers(pickerWalk, action);
    if (!emptyPrompt(pickerPrompts) || pickers.size() != 1 ||
        boolAttribute(accessibility, pickers.front(), "AXEnabled") != true ||
        hasButtonLabelled(pickerWalk, stopLabels) || !idleFor(minimumIdleSeconds) || !interactive() ||
        suspended || !installation.verifyDesktopTarget(identity) || !sameWindow())
        holdSetup("Cursor environment picker or empty creation page changed");
    const AXElement picker = pickers.front();
    if (controlLabelOf(picker) == "This Mac environment") {
        // With the local environment already chosen, the page must still be the source chat's.
        const auto stored = installation.selectedDesktopConversation();
        if (!selectionConfirmed(window, identity) || !stored ||
            text::lowercased(*stored) != identity.conversationID ||
            !composerMatches(pickerPrompts.front(), autoBalance))
            holdSetup("Cursor's local chat status is not the verified setup source");
    }
    const std::string version = installedVersion().value_or("unknown");

    if (action != SetupAction::repositories && boolAttribute(accessibility, picker, "AXExpanded") != true) {
        const auto names = accessibility.actionNames(picker);
        const auto menuAction =
            names.ok() ? CursorDesktopCreation::environmentMenuAction(version, *names.value) : std::nullopt;
        if (!menuAction || !interactive() || !pauseUnchanged(generation) || !idleFor(minimumIdleSeconds))
            holdSetup(noMenuAction);
        if (accessibility.performAction(picker, *menuAction) != platform::axError::success)
            holdSetup("Cursor environment picker did not open conclusively");
        co_await platform_.sleep(pickerPause);
    }
    if (!interactive() || !pauseUnchanged(generation) || !onVersion(version) ||
        !installation.verifyDesktopTarget(identity) || !sameWindow())
        holdSetup("Cursor setup paused after opening its environment picker");
    const std::vector<AXElement> opened = boundedWalk(window);
    if (action == SetupAction::environmentMenu)
        co_return unboundPageReport(window, opened, pickerPrompts, true, identity);

    // Where the setup control is looked for: the one open "Select Instance" menu for the local
    // environment, the page with that menu closed for the repositories.
    std::vector<AXElement> menu;
    const std::vector<AXElement> menus =
        selectInstanceElements(boundedWalk(accessibility.applicationElement(cursor->pid)));
    if (action == SetupAction::localEnvironment) {
        if (menus.size() != 1)
            holdSetup("Cursor's unique Select Instance menu is unavailable");
        menu = boundedWalk(menus.front());
    } else {
        if (!menus.empty() || boolAttribute(accessibility, picker, "AXExpanded") != false)
            holdSetup("Close Cursor's environment menu before repository setup");
        menu = opened;
    }
    const auto index = CursorDesktopCreation::setupControlIndex(version, action, creationControls(menu));
    if (!index)
        holdSetup("Cursor's exact enabled local setup control is unavailable");
    performLocalSetupAction(menu[*index], identity, window, version, generation);

    co_await platform_.sleep(setupActionPause);
    if (!interactive() || !pauseUnchanged(generation) || !onVersion(version) ||
        !installation.verifyDesktopTarget(identity) || !sameWindow())
        holdSetup("Cursor changed after its local setup action");
    co_return unboundPageReport(window, boundedWalk(window), pickerPrompts, true, identity);
}

void CursorDesktopDriver::performLocalSetupAction(const AXElement& control,
                                                  const AgentTargetIdentity& identity,
                                                  const AXElement& window, std::string_view version,
                                                  std::uint64_t generation) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    // Everything is checked again immediately before the press, with nothing in between.
    const std::vector<AXElement> walked = boundedWalk(window);
    const std::vector<AXElement> prompts = promptFields(walked);
    const auto installed = installedVersion();
    const bool unchanged =
        prompts.size() == 1 &&
        CursorDesktopCreation::emptyComposer(stringAttribute(accessibility, prompts.front(), "AXValue")) &&
        !hasButtonLabelled(walked, stopLabels) && pauseUnchanged(generation) && interactive() &&
        idleFor(minimumIdleSeconds) && installed && *installed == version &&
        installation.verifyDesktopTarget(identity) && targetWindow(identity) == window &&
        boolAttribute(accessibility, control, "AXEnabled") == true &&
        offersAction(accessibility.actionNames(control), "AXPress");
    if (!unchanged)
        holdSetup("Cursor local setup changed before its one native action");
    if (accessibility.performAction(control, "AXPress") != platform::axError::success)
        holdSetup("Cursor local setup action did not finish conclusively");
}

} // namespace corvane
