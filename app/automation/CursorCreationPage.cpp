/*
 * Reads Cursor's windows through Accessibility and turns what it finds into report text, which
 * travels as the reason of an AgentCapability. A bounded walk gives a flat list of elements, small
 * filters pick prompts, buttons, pickers or containers from it by role, description or label, and
 * the picked ones are written as joined lines. The filters keep the order of the walk, so it
 * decides which controls survive a limit. This code presses nothing itself; the one attribute it
 * sets is AXManualAccessibility. The desktop can change during a walk, so longer reports ask again
 * whether the session is interactive.
 */
#include "app/automation/CursorCreationPage.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

using platform::AXElement;

namespace {

// More windows than this stop the inventory; the list is not shortened to fit.
constexpr std::size_t inventoryWindowLimit = 8;
// How far above the first prompt a busy page's report starts.
constexpr int reportAncestorSteps = 4;
// Controls beyond this number are dropped from the report without a mark.
constexpr std::size_t listedControlLimit = 50;
constexpr std::size_t controlLabelLength = 80;
// A container with more elements than this is only counted; its options are not listed.
constexpr std::size_t optionContainerLimit = 150;
constexpr std::size_t listedOptionLimit = 50;
constexpr std::size_t optionTextLength = 100;
// Roles are compared exactly. Static text is left out here, so plain page text does not use up the
// listed controls, while optionRoles takes it in because an option may be shown as mere text.
constexpr std::array<std::string_view, 6> actionableRoles{"AXButton",   "AXPopUpButton", "AXMenuButton",
                                                          "AXMenuItem", "AXRow",         "AXRadioButton"};
constexpr std::array<std::string_view, 5> optionRoles{"AXButton", "AXMenuItem", "AXStaticText", "AXCheckBox",
                                                      "AXRadioButton"};

// An element whose role could not be read matches no list.
bool hasRoleAmong(const std::optional<std::string>& role, std::span<const std::string_view> roles) {
    return role && std::ranges::find(roles, *role) != roles.end();
}

// A truth attribute as the reports write it.
std::string truthText(const std::optional<bool>& value) {
    // A third word keeps an attribute that could not be read from being reported as false.
    return value ? (*value ? "true" : "false") : "unknown";
}

// The text on one line (every line feed a space), cut to its first `length` characters.
std::string oneLineCut(std::string text, std::size_t length) {
    // "Open\nfolder" cut to 6 becomes "Open f". The cut counts graphemes, so a character made of
    // several code points is not split.
    std::ranges::replace(text, '\n', ' ');
    return text::graphemePrefix(text, length);
}

std::string joinedWith(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (const std::string& part : parts) {
        // Compares addresses, not texts, to find the first part, so equal parts are still
        // separated: "a" and "a" with "; " give "a; a". An empty list gives an empty text.
        if (&part != &parts.front())
            joined += separator;
        joined += part;
    }
    return joined;
}

} // namespace

CursorCreationPage::CursorCreationPage(const CursorDesktopDriverState& state,
                                       const CursorElementReader& elements,
                                       const CursorDesktopDiagnostics& diagnostics,
                                       const CursorTargetResolver& targets)
    : state_(state)
    , elements_(elements)
    , diagnostics_(diagnostics)
    , targets_(targets) {}

// Goes from the cheap checks to the windows and reports one line for each window. The code after a
// holdDesktopStep() counts on it not returning: running.front() is used next without another test.
AgentCapability CursorCreationPage::readOnlyInventory(const AgentTargetIdentity& identity) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    if (state_.suspended || !state_.interactive() || !accessibility.isProcessTrusted(false) ||
        !state_.installation.verifyDesktopTarget(identity))
        holdDesktopStep("Read-only inspection needs the verified owning desktop");
    const auto running = state_.platform.workspace.runningApplications(cursorBundleIdentifier);
    // The size is tested first because front() needs an entry. The running bundle is compared with
    // the identity's executable in canonical form, so links do not make them differ.
    if (running.size() != 1 || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(identity.executable))
        holdDesktopStep("Cursor instance is ambiguous");
    const AXElement application = accessibility.applicationElement(running.front().pid);
    // Electron apps build their full accessibility tree when this attribute is set; without it the
    // walks below may find little. The result is not looked at, so a refusal shows only in what is
    // read afterwards.
    accessibility.setAttribute(application, "AXManualAccessibility", true);
    // A failed read becomes an empty list and is held below just like an app without windows.
    const auto windows =
        elementListAttribute(accessibility, application, "AXWindows").value_or(std::vector<AXElement>{});
    if (windows.empty() || windows.size() > inventoryWindowLimit)
        holdDesktopStep("Cursor window inspection exceeds its bound");

    std::vector<std::string> lines;
    for (std::size_t number = 1; number <= windows.size(); ++number) {
        // Asked before each window because a walk takes time and the user may lock or leave the
        // session meanwhile. The lines gathered so far are then given up, so no partial inventory
        // is returned.
        if (!state_.interactive() || state_.suspended)
            holdDesktopStep("Owning desktop became unavailable");
        const AXElement& window = windows[number - 1];
        const std::vector<AXElement> prompts = promptFields(elements_.boundedWalk(window));
        // All prompts are counted, but only the first one's controls are described.
        lines.push_back(
            "window " + text::decimal(static_cast<std::int64_t>(number)) + ": " +
            diagnostics_.identifierInspection(window, identity.conversationID) + "; " +
            text::decimal(static_cast<std::int64_t>(prompts.size())) + " Prompt controls; " +
            (prompts.empty() ? "no composer scope" : diagnostics_.promptControlsDiagnostic(prompts.front())));
    }
    return AgentCapability{.reason = "Read-only Cursor 3.30.8 controls; no targeting or Send authority; " +
                                     joinedWith(lines, " | ")};
}

// The target is resolved and its composer matched before the window is walked, so controls are
// listed only for a chat in the expected model setting.
AgentCapability CursorCreationPage::creationControlListing(const AgentTargetIdentity& identity) const {
    // The chat must already be selected with an empty composer: nothing is pressed to get there.
    const CursorTargetResolver::Target resolved = targets_.resolveTarget(identity, true, false);
    if (!targets_.composerMatches(resolved.composer, CursorDesktopControls::autoBalance))
        holdDesktopStep("Cursor creation inspection needs Auto Balance with Max off");
    // The listing names the one version whose creation control is qualified, whatever runs.
    return AgentCapability{.reason = "Read-only Cursor 3.29.9 creation controls: " +
                                     CursorDesktopCreation::diagnostic(
                                         elements_.creationControls(elements_.boundedWalk(resolved.window)))};
}

// Describes a page from the elements and prompts that the caller has already gathered. The whole
// walk is listed while an action is under way, when the page is idle and empty, or when no
// ancestor was found; otherwise the controls come from a new walk around the composer.
AgentCapability CursorCreationPage::unboundPageReport(const AXElement& window,
                                                      std::span<const AXElement> walked,
                                                      std::span<const AXElement> prompts, bool actionUnderWay,
                                                      const AgentTargetIdentity& identity) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    std::optional<AXElement> ancestor;
    if (!prompts.empty()) {
        ancestor = prompts.front();
        // Either all four steps succeed or there is no ancestor. If the third parent cannot be
        // read, the ancestor becomes empty, the loop ends and the report falls back to the whole
        // walk.
        for (int step = 0; step < reportAncestorSteps && ancestor; ++step)
            ancestor = typedAttribute<AXElement>(accessibility, *ancestor, "AXParent");
    }
    // Exactly one prompt is required, which also guards front(). Two prompts never count as idle,
    // even when both are empty.
    const bool idleAndEmpty =
        prompts.size() == 1 &&
        CursorDesktopCreation::emptyComposer(stringAttribute(accessibility, prompts.front(), "AXValue")) &&
        !hasButtonLabelled(walked, CursorDesktopControls::stopLabels);
    // A busy page is reported from around its composer; the environment lines still come from
    // the whole window.
    const std::vector<AXElement> reported = !actionUnderWay && !idleAndEmpty && ancestor
                                                ? elements_.boundedWalk(*ancestor)
                                                : std::vector<AXElement>(walked.begin(), walked.end());
    // The limit applies after the filter, so it counts controls and not elements: of 200 walked
    // elements with 60 actionable ones, 50 are listed.
    std::vector<AXElement> listed = actionableControls(reported);
    // The minimum keeps resize() from growing a shorter list with blank elements.
    listed.resize(std::min(listed.size(), listedControlLimit));

    // No separator stands before the environment part because environmentDiagnostics() begins its
    // text with one.
    std::string report = "Unbound creation page; read-only, no targeting authority; " +
                         text::decimal(static_cast<std::int64_t>(prompts.size())) + " Prompt controls; " +
                         "window main " + truthText(boolAttribute(accessibility, window, "AXMain")) + ", " +
                         "focused " + truthText(boolAttribute(accessibility, window, "AXFocused")) + "; " +
                         joinedWith(controlSummaryLines(listed), "; ") +
                         environmentDiagnostics(walked, identity);
    if (!prompts.empty())
        report += "; model ancestors: " + diagnostics_.promptControlsDiagnostic(prompts.front());
    return AgentCapability{.reason = std::move(report)};
}

// Adds what can be seen of the environment choice: first the pickers among the given elements,
// then the open Select Instance container anywhere in the app. It opens nothing, so options appear
// only if the container is already there. With no line to report, the result is just the leading
// "; ".
std::string CursorCreationPage::environmentDiagnostics(std::span<const AXElement> elements,
                                                       const AgentTargetIdentity& identity) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    std::vector<std::string> lines;
    for (const AXElement& trigger :
         environmentPickers(elements, CursorDesktopCreation::SetupAction::repositories)) {
        // A failed request is written as "none", while a successful one without actions leaves the
        // place empty, so the two can be told apart.
        const auto actions = accessibility.actionNames(trigger);
        lines.push_back("environment trigger expanded " +
                        truthText(boolAttribute(accessibility, trigger, "AXExpanded")) + ", actions " +
                        (actions.ok() ? joinedWith(*actions.value, ",") : "none"));
    }
    if (state_.interactive()) {
        if (const auto cursor = state_.runningCursorOf(identity)) {
            // Walks from the application element and not from the given elements, so a container
            // outside the reported window is found too.
            const std::vector<AXElement> containers =
                selectInstanceElements(elements_.boundedWalk(accessibility.applicationElement(cursor->pid)));
            lines.push_back("Select Instance containers: " +
                            text::decimal(static_cast<std::int64_t>(containers.size())));
            // With no container or several, only the count is reported, since it would be unclear
            // whose options to list.
            if (containers.size() == 1) {
                const std::vector<AXElement> inside = elements_.boundedWalk(containers.front());
                const bool holdsPrompt = !promptFields(inside).empty();
                // A container of 151 elements, or one that also holds a Prompt field, gets no
                // options line; the count above still shows that it was found.
                if (inside.size() <= optionContainerLimit && !holdsPrompt) {
                    std::vector<std::string> options;
                    for (const AXElement& element : inside) {
                        // Tested before the element is read, so no further requests are made once
                        // 50 options are gathered. Skipped roles do not count.
                        if (options.size() == listedOptionLimit)
                            break;
                        const auto role = stringAttribute(accessibility, element, "AXRole");
                        if (!hasRoleAmong(role, optionRoles))
                            continue;
                        // For static text the value is preferred and the label stands in only when
                        // the value is absent; an empty value is kept as it is.
                        const std::string value = role == "AXStaticText"
                                                      ? stringAttribute(accessibility, element, "AXValue")
                                                            .value_or(elements_.controlLabel(element))
                                                      : elements_.controlLabel(element);
                        // The role can be dereferenced because hasRoleAmong() has already turned
                        // away an absent one.
                        options.push_back(*role + ": " + oneLineCut(value, optionTextLength));
                    }
                    lines.push_back("environment options [" + joinedWith(options, "; ") + "]");
                }
            }
        }
    }
    return "; " + joinedWith(lines, "; ");
}

// Makes one request for each element and compares the whole description, case included. An element
// whose description cannot be read is left out.
std::vector<AXElement> CursorCreationPage::promptFields(std::span<const AXElement> elements) const {
    std::vector<AXElement> prompts;
    std::ranges::copy_if(elements, std::back_inserter(prompts), [this](const AXElement& element) {
        return stringAttribute(state_.platform.accessibility, element, "AXDescription") == "Prompt";
    });
    return prompts;
}

bool CursorCreationPage::hasButtonLabelled(std::span<const AXElement> elements,
                                           std::span<const std::string_view> labels) const {
    return std::ranges::any_of(elements, [&](const AXElement& element) {
        // The label is read only for buttons, which saves requests on a long walk, and the search
        // ends at the first match.
        return stringAttribute(state_.platform.accessibility, element, "AXRole") == "AXButton" &&
               std::ranges::find(labels, elements_.controlLabel(element)) != labels.end();
    });
}

std::vector<AXElement> CursorCreationPage::actionableControls(std::span<const AXElement> elements) const {
    std::vector<AXElement> controls;
    std::ranges::copy_if(elements, std::back_inserter(controls), [this](const AXElement& element) {
        return hasRoleAmong(stringAttribute(state_.platform.accessibility, element, "AXRole"),
                            actionableRoles);
    });
    return controls;
}

std::vector<std::string> CursorCreationPage::controlSummaryLines(std::span<const AXElement> elements) const {
    std::vector<std::string> lines;
    lines.reserve(elements.size());
    // The role is requested anew here, so it can be missing even for an element that was picked by
    // its role; it is then written as "unknown". A typical line is "AXButton: Send".
    for (const AXElement& element : elements)
        lines.push_back(
            stringAttribute(state_.platform.accessibility, element, "AXRole").value_or("unknown") + ": " +
            oneLineCut(elements_.controlLabel(element), controlLabelLength));
    return lines;
}

std::vector<AXElement>
CursorCreationPage::environmentPickers(std::span<const AXElement> elements,
                                       CursorDesktopCreation::SetupAction action) const {
    // Read once for the whole list. An installed version that cannot be read is passed on as
    // "unknown", and localEnvironmentMarker() decides what that matches.
    const std::string version = state_.installedVersion().value_or("unknown");
    std::vector<AXElement> pickers;
    std::ranges::copy_if(elements, std::back_inserter(pickers), [&](const AXElement& element) {
        return stringAttribute(state_.platform.accessibility, element, "AXRole") == "AXPopUpButton" &&
               CursorDesktopCreation::localEnvironmentMarker(elements_.controlLabel(element), version,
                                                             action);
    });
    return pickers;
}

std::vector<AXElement> CursorCreationPage::selectInstanceElements(std::span<const AXElement> elements) const {
    std::vector<AXElement> containers;
    std::ranges::copy_if(elements, std::back_inserter(containers), [this](const AXElement& element) {
        // The role is not asked, so any element with exactly this label counts. Two nested
        // elements that share it make two containers, and environmentDiagnostics() then lists no
        // options.
        return elements_.controlLabel(element) == "Select Instance";
    });
    return containers;
}

} // namespace corvane
