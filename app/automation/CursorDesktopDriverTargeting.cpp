// The driver's target lookups: the one window of the target's Cursor, the composer of the chat it
// shows, and the checks that the window shows that chat and the qualified model route.
#include "app/automation/CursorAccessibilityReaders.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <string>

namespace corvane {

using platform::AXElement;

namespace {

// Never returns, so code after a call can rely on the condition it has just checked.
[[noreturn]] void holdTargetStep(std::string_view reason) {
    throw CodexQueueError::couldNotRun(std::string(reason));
}

// An element whose role could not be read is not selectable, so it drops out of both the candidate
// search and the selection check.
bool isSelectableRole(const std::optional<std::string>& role) {
    return role && std::ranges::find(CursorDesktopTargeting::selectableRoles, *role) !=
                       CursorDesktopTargeting::selectableRoles.end();
}

bool isTextEntryRole(const std::optional<std::string>& role) {
    return role == "AXTextArea" || role == "AXTextField";
}

} // namespace

// Throws unless exactly one Cursor process runs and its bundle path equals identity.executable,
// which is compared as the path of the app bundle. Both paths are made canonical first, so two
// spellings of one location still match.
AXElement CursorDesktopDriver::targetWindow(const AgentTargetIdentity& identity) const {
    const auto running = platform_.workspace.runningApplications(cursorBundleIdentifier);
    // The size test has to come before the uses of front(), which is undefined on an empty list.
    if (identity.provider != AgentProvider::cursor || identity.surface != AgentExecutionSurface::desktop ||
        running.size() != 1 || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(identity.executable))
        holdTargetStep(notOnlyInstance);

    platform::Accessibility& accessibility = platform_.accessibility;
    const AXElement application = accessibility.applicationElement(running.front().pid);
    accessibility.setMessagingTimeout(application, targetMessagingTimeout);
    // Electron apps expose their web content to accessibility clients once this attribute is set;
    // the walks of the window depend on that content.
    accessibility.setAttribute(application, "AXManualAccessibility", true);
    // An unreadable or empty list holds the step just as two windows do, because nothing here
    // chooses between windows.
    const auto windows = elementListAttribute(accessibility, application, "AXWindows");
    if (!windows || windows->size() != 1)
        holdTargetStep(ambiguousWindow);
    return windows->front();
}

// The role must be a text entry, and then one of three marks is enough: the identifier, the
// description or the placeholder. An attribute that cannot be read simply fails its own test and
// leaves the decision to the next.
bool CursorDesktopDriver::isComposer(const AXElement& element) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    if (!isTextEntryRole(stringAttribute(accessibility, element, "AXRole")))
        return false;
    if (const auto identifier = stringAttribute(accessibility, element, "AXIdentifier");
        identifier && containsIgnoringCase(*identifier, "composer"))
        return true;
    if (stringAttribute(accessibility, element, "AXDescription") == "Prompt")
        return true;
    const auto placeholder = stringAttribute(accessibility, element, "AXPlaceholderValue");
    // "Plan, Build" is matched with its case, the follow-up wordings without: "Add a Follow-up"
    // passes, "plan, build" does not.
    return placeholder && (placeholder->find("Plan, Build") != std::string::npos ||
                           containsIgnoringCase(*placeholder, "follow up") ||
                           containsIgnoringCase(*placeholder, "follow-up"));
}

// Returns the window and its composer, or throws with the reason. With `select` the chat may first
// be brought up by pressing its control; without it the window is only inspected. `requireEmpty`
// also refuses a composer that holds a draft.
CursorDesktopDriver::Target CursorDesktopDriver::resolveTarget(const AgentTargetIdentity& identity,
                                                               bool requireEmpty, bool select) const {
    if (!interactive())
        holdTargetStep(desktopNotReady);
    if (!installation.verifyDesktopTarget(identity))
        holdTargetStep(identityChanged);
    platform::Accessibility& accessibility = platform_.accessibility;
    if (!accessibility.isProcessTrusted(false))
        holdTargetStep(notTrusted);
    const AXElement window = targetWindow(identity);

    if (!selectionConfirmed(window, identity) && select) {
        // The chat's own control is pressed only when exactly one enabled control names it.
        const auto version = installedVersion();
        std::vector<AXElement> candidates;
        for (const AXElement& element : boundedWalk(window)) {
            const auto role = stringAttribute(accessibility, element, "AXRole");
            if (!isSelectableRole(role))
                continue;
            // The `true` stands where selectionConfirmed passes AXSelected: the control wanted
            // here is one not yet selected, and its identifiers are to be read as if it were.
            const auto named = CursorDesktopTargeting::selectedConversationID(
                role, true, stringAttribute(accessibility, element, "AXIdentifier"),
                stringAttribute(accessibility, element, "AXDOMIdentifier"), version);
            // AXEnabled must be read as true; a control that does not report it is no candidate.
            if (CursorDesktopTargeting::confirms(identity.conversationID, {named}) &&
                boolAttribute(accessibility, element, "AXEnabled") == true)
                candidates.push_back(element);
        }
        // The walk takes time, so suspension and the desktop are asked again right before the
        // press. The press stands last in the condition, so it happens only after the other tests
        // have passed and front() exists.
        if (suspended || !interactive() || candidates.size() != 1 ||
            accessibility.performAction(candidates.front(), "AXPress") != platform::axError::success)
            holdTargetStep(noUniqueControl);
    }

    const auto stored = installation.selectedDesktopConversation();
    // Only the stored value is lowercased, so identity.conversationID must already be in lower
    // case to match.
    const bool storedMatches = stored && text::lowercased(*stored) == identity.conversationID;
    // A successful press is not taken as proof. The window is walked anew and must agree with the
    // stored selection; if either still shows another chat, the step is held.
    if (selectionConfirmed(window, identity) && storedMatches) {
        std::vector<AXElement> composers;
        for (const AXElement& element : boundedWalk(window)) {
            if (isComposer(element))
                composers.push_back(element);
        }
        // Two composers are as useless as none, since text could go to the wrong one. A draft of
        // nothing but whitespace counts as empty.
        if (composers.size() == 1 &&
            (!requireEmpty ||
             text::trimmed(stringAttribute(accessibility, composers.front(), "AXValue").value_or(""))
                 .empty()))
            return {window, composers.front()};
        holdTargetStep(noEmptyComposer);
    }
    // Reached when the window, the stored selection or both fail to confirm the chat. "differs"
    // also covers a stored selection that could not be obtained.
    holdTargetStep("Cursor's selected native conversation UUID is unavailable or changed (" +
                   identifierInspection(window, identity.conversationID) + "; stored selection " +
                   (storedMatches ? "matches" : "differs") + ")");
}

// Hands the answers of all selected controls to confirms together instead of stopping at the first
// match, so a second selected control naming another chat is part of the judgement.
bool CursorDesktopDriver::selectionConfirmed(const AXElement& window,
                                             const AgentTargetIdentity& identity) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    const auto version = installedVersion();
    std::vector<AXElement> selected;
    for (const AXElement& element : boundedWalk(window)) {
        if (isSelectableRole(stringAttribute(accessibility, element, "AXRole")) &&
            boolAttribute(accessibility, element, "AXSelected") == true)
            selected.push_back(element);
    }
    std::vector<std::optional<std::string>> answers;
    for (const AXElement& element : selected) {
        // AXSelected is read a second time here; a control deselected or gone since the walk is
        // passed on as not selected.
        answers.push_back(CursorDesktopTargeting::selectedConversationID(
            stringAttribute(accessibility, element, "AXRole"),
            boolAttribute(accessibility, element, "AXSelected").value_or(false),
            stringAttribute(accessibility, element, "AXIdentifier"),
            stringAttribute(accessibility, element, "AXDOMIdentifier"), version));
    }
    return CursorDesktopTargeting::confirms(identity.conversationID, answers);
}

// Climbs from the composer through at most three AXGroup parents and lists the controls below the
// highest one. Any early return leaves `controls` empty, with the roles met so far as the trace:
// parents AXGroup then AXWebArea give those two roles and no controls.
CursorDesktopModel::ComposerScope CursorDesktopDriver::composerScope(const AXElement& composer) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    CursorDesktopModel::ComposerScope scope;
    // Guards against a parent chain that leads back to an element already passed.
    std::vector<AXElement> seen{composer};
    AXElement current = composer;
    for (int level = 0; level < 3; ++level) {
        const auto parent = typedAttribute<AXElement>(accessibility, current, "AXParent");
        if (!parent || std::ranges::find(seen, *parent) != seen.end())
            return scope;
        const std::string role = stringAttribute(accessibility, *parent, "AXRole").value_or("unknown");
        // Recorded before the test, so the role that ended the climb is in the scope too.
        scope.ancestorRoles.push_back(role);
        if (role != "AXGroup")
            return scope;
        seen.push_back(*parent);
        current = *parent;
    }
    const std::vector<AXElement> walked = boundedWalk(current);
    // The composer must be found again from above exactly once; otherwise the tree changed or is
    // inconsistent, and its controls say nothing reliable about this composer.
    if (std::ranges::count(walked, composer) != 1)
        return scope;
    for (const AXElement& element : walked)
        scope.controls.push_back(modelControl(element));
    return scope;
}

// A version that cannot be read is passed as "unknown", leaving the verdict to the same matching
// rules.
bool CursorDesktopDriver::composerMatches(const AXElement& composer, std::string_view expectedModel) const {
    return CursorDesktopModel::matches(installedVersion().value_or("unknown"), expectedModel,
                                       composerScope(composer));
}

// An earlier admission counts only for the same identity and a limited time, and even then the
// composer's surroundings are read again and must still match the admitted model.
bool CursorDesktopDriver::modelAdmitted(const AgentTargetIdentity& identity,
                                        const AXElement& composer) const {
    if (!modelAdmission || modelAdmission->identity != identity)
        return false;
    const double age = platform_.clock.now().secondsSince(modelAdmission->observedAt);
    // A negative age means the clock was set back since the observation, so the true age is not
    // known. An age of exactly admissionSeconds still passes.
    if (age < 0 || age > admissionSeconds)
        return false;
    return CursorDesktopModel::matches(installedVersion().value_or("unknown"), modelAdmission->model,
                                       composerScope(composer));
}

} // namespace corvane
