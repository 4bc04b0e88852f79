/*
 * Moves Cursor's chat-creation page one setup step forward, alternating checks, single native
 * actions and pauses in a coroutine. `run` starts from a window its caller has already walked,
 * brings Cursor forward if needed and opens the environment picker. It then either reports the
 * page or picks one setup control and hands it to `performAction`, which checks again and presses.
 * The suspension generation passed in is compared after each pause, so a suspension during a wait
 * ends the step. Failed conditions go to `holdDesktopStep`, which must not return, because the
 * lines after it dereference the values just tested.
 */
#include "app/automation/CursorLocalSetup.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Text.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;
using platform::AXElement;
using SetupAction = CursorDesktopCreation::SetupAction;

namespace {

constexpr double focusPause = 0.15;
constexpr double pickerPause = 0.25;
constexpr double setupActionPause = 0.25;
constexpr std::string_view idlePageNeeded = "Cursor setup waits for an idle, empty creation page";
constexpr std::string_view noMenuAction = "Cursor does not expose the observed environment menu action";

// A failed read of the action names counts as "not offered", so the caller holds instead of
// attempting an action it could not confirm.
bool offersAction(const platform::AXResult<std::vector<std::string>>& names, std::string_view action) {
    return names.ok() && std::ranges::find(*names.value, action) != names.value->end();
}

} // namespace

// Only references are kept, so all five collaborators must outlive this object and any `run`
// coroutine that is still suspended.
CursorLocalSetup::CursorLocalSetup(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                                   const CursorDesktopWindows& windows, const CursorTargetResolver& targets,
                                   const CursorCreationPage& page)
    : state_(state)
    , elements_(elements)
    , windows_(windows)
    , targets_(targets)
    , page_(page) {}

// The identity, window and element lists are taken by value because the coroutine suspends:
// references to the caller's objects could dangle by the time it resumes.
asio::awaitable<AgentCapability> CursorLocalSetup::run(AgentTargetIdentity identity, SetupAction action,
                                                       std::uint64_t generation, AXElement window,
                                                       std::vector<AXElement> walked,
                                                       std::vector<AXElement> prompts) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    // Exactly one field is required before `front()` is read, so a page with no prompt field, or
    // with two, counts as not empty.
    const auto emptyPrompt = [&](std::span<const AXElement> fields) {
        return fields.size() == 1 && CursorDesktopCreation::emptyComposer(
                                         stringAttribute(accessibility, fields.front(), "AXValue"));
    };
    // The window is looked up afresh on each call. `targetWindow` itself holds the step when there
    // is not exactly one Cursor or one window, so false here means that a different single window
    // has taken its place.
    const auto sameWindow = [&] { return targets_.targetWindow(identity) == window; };
    // A version that cannot be read counts as a changed one.
    const auto onVersion = [&](const std::string& version) {
        const auto installed = state_.installedVersion();
        return installed && *installed == version;
    };

    // The idle, empty page of the verified chat, in the one Cursor the chat belongs to.
    if (!emptyPrompt(prompts) || page_.hasButtonLabelled(walked, CursorDesktopControls::stopLabels) ||
        !state_.idleFor(CursorDesktopDriverState::minimumIdleSeconds))
        holdDesktopStep(idlePageNeeded);
    // The process found here supplies the pid for the window census, the activation checks and the
    // later walk of the application element.
    const auto cursor = state_.runningCursorOf(identity);
    if (!cursor)
        holdDesktopStep(idlePageNeeded);

    // Only the window that is Cursor's one window on this Space is brought forward.
    const auto focusable = [&] {
        // Frame and census are read on each call, before the raise and again after the pause,
        // since the window may move or the Space may switch in between.
        return CursorDesktopCreation::mayFocusWindow(elements_.frame(window),
                                                     windows_.census(cursor->pid).frames);
    };
    // The conditions run left to right: the raise is tried only on a focusable window that offers
    // it, and the application is activated only once the raise succeeded. A Cursor already in
    // front skips both the raise and the pause.
    if (!state_.isActive(cursor->pid)) {
        if (!focusable() || !offersAction(accessibility.actionNames(window), "AXRaise") ||
            accessibility.performAction(window, "AXRaise") != platform::axError::success ||
            !state_.platform.workspace.activate(cursor->pid))
            holdDesktopStep("Cursor setup needs its idle window on the current Space");
        co_await state_.platform.sleep(focusPause);
    }
    // These checks also run when Cursor was already in front, so both paths reach the picker under
    // the same conditions.
    if (!state_.pauseUnchanged(generation) || !state_.interactive() || !state_.isActive(cursor->pid) ||
        !state_.installation.verifyDesktopTarget(identity) || !sameWindow() || !focusable())
        holdDesktopStep("Cursor changed while focusing its explicit setup picker");

    // The picker and the page once more, now that Cursor is in front.
    const std::vector<AXElement> pickerWalk = elements_.boundedWalk(window);
    const std::vector<AXElement> pickerPrompts = page_.promptFields(pickerWalk);
    // The walk and prompt fields passed in predate the pause, so picker and prompts are taken from
    // a new walk. No picker or several pickers hold the step, and an unreadable `AXEnabled` does
    // too, because an empty optional differs from true.
    const std::vector<AXElement> pickers = page_.environmentPickers(pickerWalk, action);
    if (!emptyPrompt(pickerPrompts) || pickers.size() != 1 ||
        boolAttribute(accessibility, pickers.front(), "AXEnabled") != true ||
        page_.hasButtonLabelled(pickerWalk, CursorDesktopControls::stopLabels) ||
        !state_.idleFor(CursorDesktopDriverState::minimumIdleSeconds) || !state_.interactive() ||
        state_.suspended || !state_.installation.verifyDesktopTarget(identity) || !sameWindow())
        holdDesktopStep("Cursor environment picker or empty creation page changed");
    const AXElement picker = pickers.front();
    if (elements_.controlLabel(picker) == "This Mac environment") {
        // With the local environment already chosen, the page must still be the source chat's.
        const auto stored = state_.installation.selectedDesktopConversation();
        // Three sources must agree: the window's selected control, the stored selection and the
        // model shown by the composer. The stored ID is lowercased before the comparison, so
        // `identity.conversationID` must already be in lower case to match.
        if (!targets_.selectionConfirmed(window, identity) || !stored ||
            text::lowercased(*stored) != identity.conversationID ||
            !targets_.composerMatches(pickerPrompts.front(), CursorDesktopControls::autoBalance))
            holdDesktopStep("Cursor's local chat status is not the verified setup source");
    }
    // This one reading is what later checks compare against. If it falls back to "unknown",
    // `onVersion` rejects an unreadable version after the picker stage, so the step cannot reach
    // the setup control.
    const std::string version = state_.installedVersion().value_or("unknown");

    // Repository setup works with the menu closed and skips this block, as does a picker that is
    // already expanded. An unreadable `AXExpanded` is treated as not expanded, so opening is
    // attempted.
    if (action != SetupAction::repositories && boolAttribute(accessibility, picker, "AXExpanded") != true) {
        const auto names = accessibility.actionNames(picker);
        const auto menuAction =
            names.ok() ? CursorDesktopCreation::environmentMenuAction(version, *names.value) : std::nullopt;
        // The version and the names the picker offers decide which action opens the menu. The
        // desktop, pause and idle checks sit here so that they directly precede the action.
        if (!menuAction || !state_.interactive() || !state_.pauseUnchanged(generation) ||
            !state_.idleFor(CursorDesktopDriverState::minimumIdleSeconds))
            holdDesktopStep(noMenuAction);
        if (accessibility.performAction(picker, *menuAction) != platform::axError::success)
            holdDesktopStep("Cursor environment picker did not open conclusively");
        co_await state_.platform.sleep(pickerPause);
    }
    if (!state_.interactive() || !state_.pauseUnchanged(generation) || !onVersion(version) ||
        !state_.installation.verifyDesktopTarget(identity) || !sameWindow())
        holdDesktopStep("Cursor setup paused after opening its environment picker");
    // Walked only after the menu has had its pause to open. The menu step reports this walk, and
    // the repository step searches it for its control.
    const std::vector<AXElement> opened = elements_.boundedWalk(window);
    if (action == SetupAction::environmentMenu)
        co_return page_.unboundPageReport(window, opened, pickerPrompts, true, identity);

    // Where the setup control is looked for: the one open "Select Instance" menu for the local
    // environment, the page with that menu closed for the repositories.
    std::vector<AXElement> menu;
    // The search starts at the application element, not at the window, so a menu that hangs
    // elsewhere in Cursor's tree is found as well.
    const std::vector<AXElement> menus =
        page_.selectInstanceElements(elements_.boundedWalk(accessibility.applicationElement(cursor->pid)));
    if (action == SetupAction::localEnvironment) {
        if (menus.size() != 1)
            holdDesktopStep("Cursor's unique Select Instance menu is unavailable");
        menu = elements_.boundedWalk(menus.front());
    } else {
        // Only a definite false passes. An unreadable `AXExpanded` holds the step here, whereas
        // the earlier test let it through to the opening action.
        if (!menus.empty() || boolAttribute(accessibility, picker, "AXExpanded") != false)
            holdDesktopStep("Close Cursor's environment menu before repository setup");
        menu = opened;
    }
    // The index is computed on the descriptions but used on `menu`, so `creationControls` must
    // give one entry per element in the same order: index 2 presses `menu[2]`.
    const auto index =
        CursorDesktopCreation::setupControlIndex(version, action, elements_.creationControls(menu));
    if (!index)
        holdDesktopStep("Cursor's exact enabled local setup control is unavailable");
    performAction(menu[*index], identity, window, version, generation);

    co_await state_.platform.sleep(setupActionPause);
    if (!state_.interactive() || !state_.pauseUnchanged(generation) || !onVersion(version) ||
        !state_.installation.verifyDesktopTarget(identity) || !sameWindow())
        holdDesktopStep("Cursor changed after its local setup action");
    // The walk is new, so the report shows the page after the press, while the prompt fields are
    // the ones found before it.
    co_return page_.unboundPageReport(window, elements_.boundedWalk(window), pickerPrompts, true, identity);
}

// The control comes from the caller's earlier walk, so its enabled state and offered actions are
// read again here, along with the page around it.
void CursorLocalSetup::performAction(const AXElement& control, const AgentTargetIdentity& identity,
                                     const AXElement& window, std::string_view version,
                                     std::uint64_t generation) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    // Everything is checked again immediately before the press, with nothing in between.
    const std::vector<AXElement> walked = elements_.boundedWalk(window);
    const std::vector<AXElement> prompts = page_.promptFields(walked);
    const auto installed = state_.installedVersion();
    // The order matters: the count guards `front()`, and `installed` is tested before it is
    // dereferenced. The control's own state is read last, closest to the press.
    const bool unchanged =
        prompts.size() == 1 &&
        CursorDesktopCreation::emptyComposer(stringAttribute(accessibility, prompts.front(), "AXValue")) &&
        !page_.hasButtonLabelled(walked, CursorDesktopControls::stopLabels) &&
        state_.pauseUnchanged(generation) && state_.interactive() &&
        state_.idleFor(CursorDesktopDriverState::minimumIdleSeconds) && installed && *installed == version &&
        state_.installation.verifyDesktopTarget(identity) && targets_.targetWindow(identity) == window &&
        boolAttribute(accessibility, control, "AXEnabled") == true &&
        offersAction(accessibility.actionNames(control), "AXPress");
    if (!unchanged)
        holdDesktopStep("Cursor local setup changed before its one native action");
    // A result other than success does not show whether Cursor acted, so the step ends here and
    // does not press a second time.
    if (accessibility.performAction(control, "AXPress") != platform::axError::success)
        holdDesktopStep("Cursor local setup action did not finish conclusively");
}

} // namespace corvane
