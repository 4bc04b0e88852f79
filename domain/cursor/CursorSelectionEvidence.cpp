/*
 * Sums up in one line how a set of Accessibility nodes exposes conversation UUIDs and which
 * controls are selected. summary walks the nodes once for the counts, then targetShapes walks them
 * again for the expected conversation. The line carries roles, attribute names, states and counts,
 * but not the identifiers themselves. Lists are cut at a fixed length to keep it short.
 */
#include "domain/cursor/CursorSelectionEvidence.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/Affixes.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace corvane {
namespace {

using Node = CursorSelectionEvidence::Node;

constexpr std::size_t maximumListed = 12;
constexpr std::size_t maximumSearchedLength = 512;
constexpr std::size_t maximumRoleLength = 40;

bool isTabLike(const Node& node) {
    const auto& roles = CursorDesktopTargeting::selectableRoles;
    return node.role && std::ranges::find(roles, *node.role) != roles.end();
}

bool isUuid(const std::optional<std::string>& text) {
    return text && Uuid::parse(*text).has_value();
}

// The role as written: an Accessibility role of letters and marks, or "unknown-role".
std::string shownRole(const Node& node) {
    // Anything but "AX" followed by letters or marks is replaced, so a role cannot bring digits,
    // spaces or separators into the line.
    if (!node.role || !node.role->starts_with("AX") || text::graphemeCount(*node.role) > maximumRoleLength) {
        return "unknown-role";
    }
    const text::CodePointView codePoints(*node.role);
    if (!std::ranges::all_of(codePoints, text::isLetterOrMark))
        return "unknown-role";
    return *node.role;
}

bool atMostCharacters(std::string_view text, std::size_t limit) {
    // A grapheme takes at least one byte, so a text within the limit in bytes needs no counting.
    return text.size() <= limit || text::graphemeCount(text) <= limit;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// Where the expected conversation's UUID appears in the identifiers, as counts per shape.
std::map<std::string, std::size_t> targetShapes(std::span<const Node> nodes, std::string_view expected) {
    std::map<std::string, std::size_t> shapes;
    const std::optional<Uuid> target = Uuid::parse(expected);
    // An expected id that is not a UUID gives no shapes, which summary shows as "none".
    if (!target)
        return shapes;
    const std::string targetText = target->lowercaseText();
    for (const Node& node : nodes) {
        // Three states: a node that does not report its selection is kept apart from one that is
        // not selected.
        const std::string selected = node.selected ? (*node.selected ? "true" : "false") : "unavailable";
        // The pairs hold pointers to the node's optional fields, so `*value` is the optional and
        // `**value` its text.
        for (const auto& [attribute, value] :
             {std::pair{std::string_view("AXIdentifier"), &node.identifier},
              std::pair{std::string_view("AXDOMIdentifier"), &node.domIdentifier}}) {
            if (!*value || !atMostCharacters(**value, maximumSearchedLength))
                continue;
            // Both sides are in lower case here, so an identifier in capitals is found too.
            if (text::lowercased(**value).find(targetText) == std::string::npos)
                continue;
            // Exact means that the whole identifier parses as the target; with other text around
            // the UUID it is embedded. A selected row of the second kind counts under "AXRow
            // AXIdentifier embedded selected=true".
            const std::optional<Uuid> whole = Uuid::parse(**value);
            const bool exact = whole && whole->lowercaseText() == targetText;
            ++shapes[shownRole(node) + " " + std::string(attribute) + " " + (exact ? "exact" : "embedded") +
                     " selected=" + selected];
        }
    }
    return shapes;
}

} // namespace

std::string CursorSelectionEvidence::summary(std::span<const Node> nodes, std::string_view expected) {
    std::size_t tabLike = 0, selected = 0, exposing = 0, identifiers = 0, domIdentifiers = 0;
    std::set<std::string> selectedDescriptions;
    for (const Node& node : nodes) {
        // These two counts cover nodes of every role, so they stand before the filter; the ones
        // after it cover tab-like controls only.
        if (isUuid(node.identifier))
            ++identifiers;
        if (isUuid(node.domIdentifier))
            ++domIdentifiers;
        if (!isTabLike(node))
            continue;
        ++tabLike;
        if (isUuid(node.identifier))
            ++exposing;
        // An unavailable selection compares unequal to true and is not counted.
        if (node.selected == true) {
            ++selected;
            // The set merges equal descriptions: three selected rows with the same attributes
            // count as 3 selected but are described once.
            selectedDescriptions.insert(shownRole(node) +
                                        " AXIdentifier=" + (node.identifier ? "present" : "absent") +
                                        " AXDOMIdentifier=" + (node.domIdentifier ? "present" : "absent"));
        }
    }
    std::vector<std::string> parts;
    parts.push_back(text::decimalCount(tabLike) + " tab/radio/row controls, " + text::decimalCount(selected) +
                    " selected, " + text::decimalCount(exposing) + " expose a conversation UUID");
    parts.push_back("all roles: " + text::decimalCount(identifiers) + " AXIdentifier UUIDs, " +
                    text::decimalCount(domIdentifiers) + " AXDOMIdentifier UUIDs");

    const std::map<std::string, std::size_t> shapes = targetShapes(nodes, expected);
    std::vector<std::string> listed;
    // The map is sorted by shape text, so the same nodes give the same line whatever their order.
    // With 15 shapes, the first 12 are listed and the part below reports 3 further ones.
    for (const auto& [shape, occurrences] : shapes) {
        if (listed.size() == maximumListed)
            break;
        listed.push_back(shape + ":" + text::decimalCount(occurrences));
    }
    parts.push_back("target UUID identifiers: " +
                    (listed.empty() ? std::string("none") : joined(listed, ", ")));
    if (shapes.size() > maximumListed) {
        parts.push_back(text::decimalCount(shapes.size() - maximumListed) + " further target shapes");
    }

    if (selected > 0) {
        std::vector<std::string> descriptions(selectedDescriptions.begin(), selectedDescriptions.end());
        // The cut follows the set's alphabetical order; the selected count above still covers
        // every selected control.
        if (descriptions.size() > maximumListed)
            descriptions.resize(maximumListed);
        parts.push_back("selected controls: " + joined(descriptions, ", "));
    }
    return joined(parts, "; ");
}

} // namespace corvane
