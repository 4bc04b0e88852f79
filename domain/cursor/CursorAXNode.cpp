/*
 * Looks up a node's classes and walks its subtree, for its visible text or for the nodes that
 * match a predicate. The search keeps its own stack, so its depth is not bound by the call stack.
 */
#include "domain/cursor/CursorAXNode.hpp"

#include "domain/cursor/CursorAXIndex.hpp"

#include <algorithm>

namespace corvane {

bool CursorAXNode::hasClass(std::string_view name) const {
    return std::ranges::find(classes, name) != classes.end();
}

std::string CursorAXNode::text() const {
    // The index lasts only for this statement, so the text is copied out of its buffer; position 0
    // is this node.
    return std::string(CursorAXIndex(*this).text(0));
}

std::vector<const CursorAXNode*>
CursorAXNode::all(const std::function<bool(const CursorAXNode&)>& predicate) const {
    std::vector<const CursorAXNode*> found;
    std::vector<const CursorAXNode*> stack{this};
    while (!stack.empty()) {
        const CursorAXNode* node = stack.back();
        stack.pop_back();
        if (predicate(*node))
            found.push_back(node);
        // Pushed in reverse so that the first child is popped first, which gives pre-order.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            stack.push_back(&*child);
        }
    }
    return found;
}

} // namespace corvane
