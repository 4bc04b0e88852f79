// The driver's diagnostics: texts that tell, when a step is held, what the window showed. They
// never fail because of their own bounds or deadlines; they say "partial", "unavailable or
// cyclic" or "deadline reached" instead.
#include "app/automation/CursorAccessibilityReaders.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorSelectionEvidence.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace corvane {

using platform::AXElement;

// Walks the window and asks each element for four attributes in one call, then lets
// CursorSelectionEvidence judge the rows against `expected`. The closing count tells how much
// evidence the judgement rests on: 40 elements walked and 37 read gives "partial (37/40 nodes)".
std::string CursorDesktopDriver::identifierInspection(const AXElement& window,
                                                      std::string_view expected) const {
    static constexpr std::array<std::string_view, 4> names{"AXRole", "AXSelected", "AXIdentifier",
                                                           "AXDOMIdentifier"};
    const std::vector<AXElement> walked = boundedWalk(window);
    // The deadline starts after the walk, so time spent walking the window does not shorten the
    // attribute reading.
    const Date deadline = platform_.clock.now().advanced(diagnosticSeconds);
    std::vector<CursorSelectionEvidence::Node> nodes;
    for (const AXElement& element : walked) {
        if (platform_.clock.now() > deadline)
            break;
        const auto read = platform_.accessibility.attributes(element, names);
        // A skipped element shows up only as a lower node count. The size check also keeps the
        // indexes 0 to 3 below in range.
        if (!read.ok() || read.value->size() != names.size())
            continue;
        const auto& values = *read.value;
        // The values are taken by position, so a change to the order of `names` must be made here
        // too.
        nodes.push_back({valueAs<std::string>(values[0]), valueAs<bool>(values[1]),
                         valueAs<std::string>(values[2]), valueAs<std::string>(values[3])});
    }
    // Completeness is measured against the walked list alone; an empty walk therefore reads
    // "complete (0/0 nodes)".
    return CursorSelectionEvidence::summary(nodes, expected) + "; identifier inspection " +
           (nodes.size() == walked.size() ? "complete" : "partial") + " (" + std::to_string(nodes.size()) +
           "/" + std::to_string(walked.size()) + " nodes)";
}

CursorDesktopModel::Control CursorDesktopDriver::modelControl(const AXElement& element) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    CursorDesktopModel::Control control;
    control.role = stringAttribute(accessibility, element, "AXRole");
    for (const std::string_view name : {"AXTitle", "AXDescription"}) {
        if (auto text = stringAttribute(accessibility, element, name))
            control.names.push_back(std::move(*text));
    }
    // Only static text adds its value to the names, so what is typed into a text field is not
    // reported as a label.
    if (control.role == axRole::staticText) {
        if (auto value = stringAttribute(accessibility, element, "AXValue"))
            control.names.push_back(std::move(*value));
    }
    control.enabled = boolAttribute(accessibility, element, "AXEnabled");
    return control;
}

// Climbs from the composer through at most four parents and walks the subtree below each one
// breadth first. A single deadline covers all levels, and a higher level reads the nodes of the
// lower ones again.
std::string CursorDesktopDriver::promptControlsDiagnostic(const AXElement& composer) const {
    platform::Accessibility& accessibility = platform_.accessibility;
    const Clock& clock = platform_.clock;
    const Date deadline = clock.now().advanced(diagnosticSeconds);
    const auto deadlinePassed = [&] { return clock.now() > deadline; };
    if (deadlinePassed())
        return "deadline reached";
    std::vector<std::string> lines;
    // Starting with the composer itself lets a parent chain that leads back to it end the climb.
    std::vector<AXElement> seen{composer};
    AXElement current = composer;
    for (int level = 1; level <= 4; ++level) {
        const auto ancestor = typedAttribute<AXElement>(accessibility, current, "AXParent");
        if (!ancestor || std::ranges::find(seen, *ancestor) != seen.end()) {
            lines.push_back("ancestor " + std::to_string(level) + " unavailable or cyclic");
            break;
        }
        seen.push_back(*ancestor);

        std::vector<AXElement> collected{*ancestor};
        std::size_t visited = 0;
        int prompts = 0;
        std::vector<CursorDesktopModel::Control> controls;
        while (visited < collected.size() && !deadlinePassed()) {
            // The element is copied because the push_back below can reallocate `collected`, which
            // would leave a reference dangling. The list doubles as the queue, with `visited` as
            // the index of the next unread element.
            const AXElement element = collected[visited++];
            CursorDesktopModel::Control control = modelControl(element);
            if ((control.role == "AXTextArea" || control.role == "AXTextField") &&
                stringAttribute(accessibility, element, "AXDescription") == "Prompt")
                ++prompts;
            controls.push_back(std::move(control));
            const auto children = elementListAttribute(accessibility, element, "AXChildren");
            for (const AXElement& child : children.value_or(std::vector<AXElement>{})) {
                // The bound stops queueing, not reading: elements already queued are still visited
                // until the deadline.
                if (collected.size() >= diagnosticWalkBound)
                    break;
                collected.push_back(child);
            }
        }
        // A list that reached the bound counts as partial even when every queued element was read,
        // because children may have been dropped.
        const bool complete = visited == collected.size() && collected.size() < diagnosticWalkBound;
        lines.push_back("ancestor " + std::to_string(level) + " " +
                        stringAttribute(accessibility, *ancestor, "AXRole").value_or("unknown") + ", " +
                        (complete ? "complete" : "partial") + " " + std::to_string(visited) + "/" +
                        std::to_string(collected.size()) + " nodes, " + std::to_string(prompts) +
                        " Prompt controls: " + CursorDesktopModel::summary(controls));
        // After the fourth level there is nothing left to skip, so a cut there shows only as
        // "partial" in that level's line.
        if (level < 4 && deadlinePassed()) {
            lines.push_back("deadline reached");
            break;
        }
        current = *ancestor;
    }
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

} // namespace corvane
