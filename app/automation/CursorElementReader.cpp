/*
 * Turns live accessibility elements into the plain values that the desktop rules work on: lists of
 * elements, labels, frames and control descriptions. An application is first exposed, then its
 * window is walked, and the elements found are read one attribute at a time. Attributes that
 * cannot be read stay absent where the result type allows it, so the rules can tell missing from
 * false or empty.
 */
#include "app/automation/CursorElementReader.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <utility>

namespace corvane {

using platform::AXElement;

namespace {

constexpr double applicationMessagingTimeout = 0.3;

} // namespace

CursorElementReader::CursorElementReader(platform::Accessibility& accessibility)
    : accessibility_(accessibility) {}

// Call this before reading windows: it limits how long the application may take to answer and asks
// it to expose its content.
AXElement CursorElementReader::exposedApplication(pid_t pid) const {
    const AXElement application = accessibility_.applicationElement(pid);
    accessibility_.setMessagingTimeout(application, applicationMessagingTimeout);
    accessibility_.setAttribute(application, "AXManualAccessibility", true);
    return application;
}

// Breadth first, with the result list doubling as the queue. Elements are not compared, so one
// reachable by two paths appears twice, and a cycle runs on until the bound stops it.
std::vector<AXElement> CursorElementReader::boundedWalk(const AXElement& root) const {
    std::vector<AXElement> elements{root};
    // An index is used because appending may reallocate the list and would invalidate iterators.
    for (std::size_t visiting = 0; visiting < elements.size() && elements.size() < walkBound; ++visiting) {
        const auto children = elementListAttribute(accessibility_, elements[visiting], "AXChildren");
        if (!children)
            continue;
        for (const AXElement& child : *children) {
            if (elements.size() >= walkBound)
                break;
            elements.push_back(child);
        }
    }
    // Reaching the bound throws instead of returning a cut list, in which a missing control could
    // pass for an absent one. A tree of exactly walkBound elements is refused too.
    if (elements.size() >= walkBound)
        throw CodexQueueError::couldNotRun(std::string(walkTooLarge));
    return elements;
}

std::string CursorElementReader::controlLabel(const AXElement& element) const {
    return CursorDesktopTargeting::controlLabel(stringAttribute(accessibility_, element, "AXTitle"),
                                                stringAttribute(accessibility_, element, "AXDescription"));
}

// Without both position and size there is no frame, never one filled with zeros.
std::optional<CursorDesktopCreation::Frame> CursorElementReader::frame(const AXElement& element) const {
    const auto position = typedAttribute<platform::AXPoint>(accessibility_, element, "AXPosition");
    const auto size = typedAttribute<platform::AXSize>(accessibility_, element, "AXSize");
    if (!position || !size)
        return std::nullopt;
    return CursorDesktopCreation::Frame{position->x, position->y, size->width, size->height};
}

CursorDesktopModel::Control CursorElementReader::modelControl(const AXElement& element) const {
    CursorDesktopModel::Control control;
    control.role = stringAttribute(accessibility_, element, "AXRole");
    for (const std::string_view name : {"AXTitle", "AXDescription"}) {
        if (auto text = stringAttribute(accessibility_, element, name))
            control.names.push_back(std::move(*text));
    }
    // Static text carries its wording in the value. For other roles the value is left out, so the
    // content of a text field is not mistaken for a control's name.
    if (control.role == axRole::staticText) {
        if (auto value = stringAttribute(accessibility_, element, "AXValue"))
            control.names.push_back(std::move(*value));
    }
    control.enabled = boolAttribute(accessibility_, element, "AXEnabled");
    return control;
}

// Gives one control per element in the same order, so an index into the result also finds the
// element to press.
std::vector<CursorDesktopCreation::Control>
CursorElementReader::creationControls(std::span<const AXElement> elements) const {
    std::vector<CursorDesktopCreation::Control> controls;
    controls.reserve(elements.size());
    for (const AXElement& element : elements)
        controls.push_back({stringAttribute(accessibility_, element, "AXRole"),
                            stringAttribute(accessibility_, element, "AXTitle"),
                            stringAttribute(accessibility_, element, "AXDescription"),
                            boolAttribute(accessibility_, element, "AXEnabled")});
    return controls;
}

} // namespace corvane
