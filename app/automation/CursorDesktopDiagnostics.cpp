/*
 * Reads the live accessibility tree around a chat and condenses it into one line of text for the
 * reason of a held step. One path inspects the elements of a whole window for signs of selection;
 * the other climbs from a composer through its parents and surveys what lies below each. Both only
 * read, keep nothing between calls, and on reaching their time limit report what they have so far.
 */
#include "app/automation/CursorDesktopDiagnostics.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorSelectionEvidence.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace corvane {

using platform::AXElement;

CursorDesktopDiagnostics::CursorDesktopDiagnostics(const CursorDesktopDriverState& state,
                                                   const CursorElementReader& elements)
    : state_(state)
    , elements_(elements) {}

std::string CursorDesktopDiagnostics::identifierInspection(const AXElement& window,
                                                           std::string_view expected) const {
    // The order fixes the indexes used below: values[0] is the role and values[3] the DOM
    // identifier. Change both together.
    static constexpr std::array<std::string_view, 4> names{"AXRole", "AXSelected", "AXIdentifier",
                                                           "AXDOMIdentifier"};
    const Clock& clock = state_.platform.clock;
    const std::vector<AXElement> walked = elements_.boundedWalk(window);
    // Taken after the walk, so the two seconds cover only the attribute reads.
    const Date deadline = clock.now().advanced(deadlineSeconds);
    std::vector<CursorSelectionEvidence::Node> nodes;
    for (const AXElement& element : walked) {
        if (clock.now() > deadline)
            break;
        const auto read = state_.platform.accessibility.attributes(element, names);
        // The size is checked because the values are indexed by position. A skipped element also
        // lowers the final count: 40 walked with one unreadable gives "partial (39/40 nodes)".
        if (!read.ok() || read.value->size() != names.size())
            continue;
        const auto& values = *read.value;
        nodes.push_back({valueAs<std::string>(values[0]), valueAs<bool>(values[1]),
                         valueAs<std::string>(values[2]), valueAs<std::string>(values[3])});
    }
    return CursorSelectionEvidence::summary(nodes, expected) + "; identifier inspection " +
           (nodes.size() == walked.size() ? "complete" : "partial") + " (" + std::to_string(nodes.size()) +
           "/" + std::to_string(walked.size()) + " nodes)";
}

// Each level walks the whole subtree of its ancestor again, including what the level below
// covered, so the counts overlap. All levels share one deadline.
std::string CursorDesktopDiagnostics::promptControlsDiagnostic(const AXElement& composer) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    const Clock& clock = state_.platform.clock;
    const Date deadline = clock.now().advanced(deadlineSeconds);
    const auto deadlinePassed = [&] { return clock.now() > deadline; };
    if (deadlinePassed())
        return "deadline reached";
    std::vector<std::string> lines;
    // Holds the composer and the ancestors climbed so far; meeting one of them again means that
    // the parent links form a loop.
    std::vector<AXElement> seen{composer};
    AXElement current = composer;
    for (int level = 1; level <= 4; ++level) {
        const auto ancestor = typedAttribute<AXElement>(accessibility, current, "AXParent");
        if (!ancestor || std::ranges::find(seen, *ancestor) != seen.end()) {
            lines.push_back("ancestor " + std::to_string(level) + " unavailable or cyclic");
            break;
        }
        seen.push_back(*ancestor);

        // Serves as queue and record at once: visited is the index of the next element to read, so
        // the walk goes breadth first. Its size limit ends the walk even if child links form a
        // loop.
        std::vector<AXElement> collected{*ancestor};
        std::size_t visited = 0;
        int prompts = 0;
        std::vector<CursorDesktopModel::Control> controls;
        while (visited < collected.size() && !deadlinePassed()) {
            const AXElement element = collected[visited++];
            CursorDesktopModel::Control control = elements_.modelControl(element);
            if ((control.role == "AXTextArea" || control.role == "AXTextField") &&
                stringAttribute(accessibility, element, "AXDescription") == "Prompt")
                ++prompts;
            controls.push_back(std::move(control));
            const auto children = elementListAttribute(accessibility, element, "AXChildren");
            for (const AXElement& child : children.value_or(std::vector<AXElement>{})) {
                if (collected.size() >= walkBound)
                    break;
                collected.push_back(child);
            }
        }
        // Reaching the bound counts as partial even when every collected element was read, because
        // children may have been left out: 999/999 is complete, 1000/1000 is partial.
        const bool complete = visited == collected.size() && collected.size() < walkBound;
        lines.push_back("ancestor " + std::to_string(level) + " " +
                        stringAttribute(accessibility, *ancestor, "AXRole").value_or("unknown") + ", " +
                        (complete ? "complete" : "partial") + " " + std::to_string(visited) + "/" +
                        std::to_string(collected.size()) + " nodes, " + std::to_string(prompts) +
                        " Prompt controls: " + CursorDesktopModel::summary(controls));
        // After the fourth level nothing is left to cut short, so the extra line is added only
        // when a further ancestor would have been tried.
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
