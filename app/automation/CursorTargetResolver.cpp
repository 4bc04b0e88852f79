/*
 * Finds the window and prompt field that belong to one chat in Cursor, and answers whether the
 * window still shows that chat on an expected model. `resolveTarget` runs the chain: desktop and
 * identity checks, `targetWindow`, `selectionConfirmed`, an optional press of the chat's control,
 * then the selection test again together with the stored selection before it looks for a composer.
 * `composerScope` gathers what surrounds a composer, for `composerMatches` and `modelAdmitted` to
 * judge. Elements are not cached here, so a result describes Cursor only at the moment it was
 * read.
 */
#include "app/automation/CursorTargetResolver.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/Text.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {

using platform::AXElement;

namespace {

constexpr std::string_view notOnlyInstance =
    "The selected local Cursor desktop must be the only running instance";
constexpr std::string_view ambiguousWindow =
    "Cursor window ownership is ambiguous; keep one target window open";
constexpr std::string_view desktopNotReady = "Cursor delivery waits for the owner's unlocked desktop";
constexpr std::string_view identityChanged = "Cursor account, local execution or workspace identity changed";
constexpr std::string_view notTrusted =
    platformText("Allow Accessibility access for Cursor desktop delivery");
constexpr std::string_view noUniqueControl =
    "Cursor does not expose this chat's UUID as a unique native conversation control";
constexpr std::string_view noEmptyComposer =
    "Cursor must expose one empty local composer through Accessibility; existing drafts stay untouched";

// An element whose role cannot be read is not selectable, so it is neither pressed nor counted as
// a selection.
bool isSelectableRole(const std::optional<std::string>& role) {
    return role && std::ranges::find(CursorDesktopTargeting::selectableRoles, *role) !=
                       CursorDesktopTargeting::selectableRoles.end();
}

// Comparing an empty optional with a literal gives false, so an unreadable role needs no separate
// test.
bool isTextEntryRole(const std::optional<std::string>& role) {
    return role == "AXTextArea" || role == "AXTextField";
}

} // namespace

// The collaborators are held by reference and must outlive the resolver.
CursorTargetResolver::CursorTargetResolver(const CursorDesktopDriverState& state,
                                           const CursorElementReader& elements,
                                           const CursorDesktopDiagnostics& diagnostics)
    : state_(state)
    , elements_(elements)
    , diagnostics_(diagnostics) {}

AXElement CursorTargetResolver::targetWindow(const AgentTargetIdentity& identity) const {
    // The count and the bundle are tested before they are dereferenced. `identity.executable` is
    // compared with the path of the application bundle, not with a binary inside it, and both
    // sides go through `canonicalPath` so that spelling differences do not matter.
    const auto running = state_.platform.workspace.runningApplications(cursorBundleIdentifier);
    if (identity.provider != AgentProvider::cursor || identity.surface != AgentExecutionSurface::desktop ||
        running.size() != 1 || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(identity.executable))
        holdDesktopStep(notOnlyInstance);

    const auto windows = elementListAttribute(state_.platform.accessibility,
                                              elements_.exposedApplication(running.front().pid), "AXWindows");
    // A failed read, no window and several windows all hold the step, so a window is never picked
    // by guesswork.
    if (!windows || windows->size() != 1)
        holdDesktopStep(ambiguousWindow);
    return windows->front();
}

// A text field qualifies on any one of three hints, tried in turn: its identifier, its description
// or its placeholder. Other roles are rejected first, so a button labelled "Prompt" is not taken
// for a composer.
bool CursorTargetResolver::isComposer(const AXElement& element) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    if (!isTextEntryRole(stringAttribute(accessibility, element, "AXRole")))
        return false;
    if (const auto identifier = stringAttribute(accessibility, element, "AXIdentifier");
        identifier && containsIgnoringCase(*identifier, "composer"))
        return true;
    if (stringAttribute(accessibility, element, "AXDescription") == "Prompt")
        return true;
    const auto placeholder = stringAttribute(accessibility, element, "AXPlaceholderValue");
    // "Plan, Build" must appear in exactly that case, while both spellings of "follow up" match in
    // any case: "Add a FOLLOW-UP" qualifies, "plan, build" alone does not.
    return placeholder && (placeholder->find("Plan, Build") != std::string::npos ||
                           containsIgnoringCase(*placeholder, "follow up") ||
                           containsIgnoringCase(*placeholder, "follow-up"));
}

// Checks run from the desktop inwards, and the first that fails ends the call with its own reason.
// The chat's control is pressed only after the desktop, identity, trust and window checks have
// passed.
CursorTargetResolver::Target CursorTargetResolver::resolveTarget(const AgentTargetIdentity& identity,
                                                                 bool requireEmpty, bool select) const {
    if (!state_.interactive())
        holdDesktopStep(desktopNotReady);
    if (!state_.installation.verifyDesktopTarget(identity))
        holdDesktopStep(identityChanged);
    platform::Accessibility& accessibility = state_.platform.accessibility;
    if (!accessibility.isProcessTrusted(false))
        holdDesktopStep(notTrusted);
    const AXElement window = targetWindow(identity);

    // A chat that is already selected is not pressed again. With `select` false an unselected chat
    // falls through to the tests below and ends in the final hold.
    if (!selectionConfirmed(window, identity) && select) {
        // The chat's own control is pressed only when exactly one enabled control names it.
        const auto version = state_.installedVersion();
        std::vector<AXElement> candidates;
        for (const AXElement& element : elements_.boundedWalk(window)) {
            const auto role = stringAttribute(accessibility, element, "AXRole");
            if (!isSelectableRole(role))
                continue;
            // The control is usually not selected yet, so true is passed where
            // `selectionConfirmed` passes the real `AXSelected`: the question is which chat it
            // names, not whether it is active.
            const auto named = CursorDesktopTargeting::selectedConversationID(
                role, true, stringAttribute(accessibility, element, "AXIdentifier"),
                stringAttribute(accessibility, element, "AXDOMIdentifier"), version);
            if (CursorDesktopTargeting::confirms(identity.conversationID, {named}) &&
                boolAttribute(accessibility, element, "AXEnabled") == true)
                candidates.push_back(element);
        }
        // The count is tested before the press, so with no candidate, or with two, nothing is
        // pressed.
        if (state_.suspended || !state_.interactive() || candidates.size() != 1 ||
            accessibility.performAction(candidates.front(), "AXPress") != platform::axError::success)
            holdDesktopStep(noUniqueControl);
    }

    // Read after the possible press, so a pressed chat and one already selected pass the same
    // test. If Cursor has not yet applied the press, the call holds.
    const auto stored = state_.installation.selectedDesktopConversation();
    const bool storedMatches = stored && text::lowercased(*stored) == identity.conversationID;
    if (selectionConfirmed(window, identity) && storedMatches) {
        std::vector<AXElement> composers;
        for (const AXElement& element : elements_.boundedWalk(window)) {
            if (isComposer(element))
                composers.push_back(element);
        }
        // The single composer is required even when its text does not matter. An unreadable value
        // counts as empty through `value_or`, and one holding only two spaces is trimmed to
        // nothing and passes as well.
        if (composers.size() == 1 &&
            (!requireEmpty ||
             text::trimmed(stringAttribute(accessibility, composers.front(), "AXValue").value_or(""))
                 .empty()))
            return {window, composers.front()};
        holdDesktopStep(noEmptyComposer);
    }
    // Reached when the window or the stored selection disagrees with the target. "differs" also
    // covers the case where no stored selection could be read.
    holdDesktopStep("Cursor's selected native conversation UUID is unavailable or changed (" +
                    diagnostics_.identifierInspection(window, identity.conversationID) +
                    "; stored selection " + (storedMatches ? "matches" : "differs") + ")");
}

bool CursorTargetResolver::selectionConfirmed(const AXElement& window,
                                              const AgentTargetIdentity& identity) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    const auto version = state_.installedVersion();
    std::vector<AXElement> selected;
    for (const AXElement& element : elements_.boundedWalk(window)) {
        if (isSelectableRole(stringAttribute(accessibility, element, "AXRole")) &&
            boolAttribute(accessibility, element, "AXSelected") == true)
            selected.push_back(element);
    }
    // Each selected element adds an answer, including an empty one when it names no chat, so
    // `confirms` judges the whole selection: a selected tab naming the chat plus a selected row
    // naming nothing gives two answers.
    std::vector<std::optional<std::string>> answers;
    for (const AXElement& element : selected) {
        answers.push_back(CursorDesktopTargeting::selectedConversationID(
            stringAttribute(accessibility, element, "AXRole"),
            boolAttribute(accessibility, element, "AXSelected").value_or(false),
            stringAttribute(accessibility, element, "AXIdentifier"),
            stringAttribute(accessibility, element, "AXDOMIdentifier"), version));
    }
    return CursorDesktopTargeting::confirms(identity.conversationID, answers);
}

// An early return leaves `controls` empty but keeps the roles seen so far. With an `AXGroup`
// parent inside an `AXWindow`, the roles are those two and there are no controls; three nested
// groups go on to the walk.
CursorDesktopModel::ComposerScope CursorTargetResolver::composerScope(const AXElement& composer) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    CursorDesktopModel::ComposerScope scope;
    std::vector<AXElement> seen{composer};
    AXElement current = composer;
    for (int level = 0; level < 3; ++level) {
        // A parent already seen means the links form a loop, so the climb stops there.
        const auto parent = typedAttribute<AXElement>(accessibility, current, "AXParent");
        if (!parent || std::ranges::find(seen, *parent) != seen.end())
            return scope;
        // An unreadable role is recorded as "unknown", which is not a group and therefore ends the
        // climb.
        const std::string role = stringAttribute(accessibility, *parent, "AXRole").value_or("unknown");
        scope.ancestorRoles.push_back(role);
        if (role != "AXGroup")
            return scope;
        seen.push_back(*parent);
        current = *parent;
    }
    const std::vector<AXElement> walked = elements_.boundedWalk(current);
    // The walk downwards must meet the composer exactly once. Otherwise the parent and child links
    // disagree, and the controls found could belong to something else.
    if (std::ranges::count(walked, composer) != 1)
        return scope;
    for (const AXElement& element : walked)
        scope.controls.push_back(elements_.modelControl(element));
    return scope;
}

// Without a readable version the comparison runs against "unknown", leaving the answer to the
// model rules.
bool CursorTargetResolver::composerMatches(const AXElement& composer, std::string_view expectedModel) const {
    return CursorDesktopModel::matches(state_.installedVersion().value_or("unknown"), expectedModel,
                                       composerScope(composer));
}

// The expected model comes from the admission itself. The admission is tested first, so the
// composer's surroundings are walked only when it exists and admits this target now.
bool CursorTargetResolver::modelAdmitted(const AgentTargetIdentity& identity,
                                         const AXElement& composer) const {
    const auto& admission = state_.modelAdmission;
    return admission && admission->admits(identity, state_.platform.clock.now()) &&
           composerMatches(composer, admission->model);
}

} // namespace corvane
