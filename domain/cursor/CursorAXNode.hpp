#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One element of Cursor's desktop window as one Accessibility scan read it, with its children;
// a whole window is one tree of nodes. The scan that builds the tree bounds it; the node sets no
// limits of its own.
struct CursorAXNode {
    std::int64_t handle = 0;         // the element's number within its scan, to find it again before pressing
    std::optional<std::string> role; // "AXButton", "AXStaticText", ...
    std::vector<std::string> classes; // DOM classes, in the order reported
    std::optional<std::string> title;
    std::optional<std::string> label; // the element's description
    std::optional<std::string> value; // read for static texts
    std::optional<bool> enabled;      // absent when the element does not say
    std::vector<CursorAXNode> children;

    // Whether the class list holds exactly this class name.
    bool hasClass(std::string_view name) const;

    // The visible text: a static text shows its value, else its title, else its label, and
    // nothing of its children; a button shows its title, else its label, followed by its
    // children's texts; any other node shows its children's texts. Texts are run together with
    // nothing between them. Walks the subtree; a scan that needs many nodes' texts builds a
    // CursorAXIndex instead.
    std::string text() const;

    // The node and its descendants for which the predicate holds, in depth-first pre-order. The
    // walk descends into every child whatever the predicate said of its parent. The pointers
    // refer into this tree.
    std::vector<const CursorAXNode*> all(const std::function<bool(const CursorAXNode&)>& predicate) const;

    friend bool operator==(const CursorAXNode&, const CursorAXNode&) = default;
};

} // namespace corvane
