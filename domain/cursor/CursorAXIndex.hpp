#pragma once

#include "domain/cursor/CursorAXNode.hpp"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One window tree laid out for the many walks a scan makes over it: the nodes in depth-first
// pre-order (so a subtree is a run of positions), each with its parent, and every node's visible
// text and whitespace-free visible text, computed once for the whole tree. Each node's own text
// is written once into a shared buffer, and a node's visible text is the stretch of the buffer
// its subtree wrote, so a window of tens of thousands of nodes is read in time and memory linear
// in its size, where asking each node for its text would copy the texts below it once per
// ancestor.
//
// The index refers to the tree it was built from, which must outlive it and stay unchanged.
class CursorAXIndex {
public:
    using Position = std::size_t;
    static constexpr Position none = std::numeric_limits<Position>::max();

    explicit CursorAXIndex(const CursorAXNode& root);

    // Number of nodes; the root is at position 0.
    std::size_t size() const { return entries_.size(); }
    const CursorAXNode& node(Position position) const { return *entries_[position].node; }
    // The parent's position, or `none` for the root.
    Position parent(Position position) const { return entries_[position].parent; }
    // One past the last position of the node's subtree: its descendants are position + 1 up to it.
    Position subtreeEnd(Position position) const { return entries_[position].subtreeEnd; }

    // The node's visible text (CursorAXNode::text).
    std::string_view text(Position position) const { return entries_[position].text.in(texts_); }
    // The same with every whitespace and newline code point removed.
    std::string_view normalizedText(Position position) const {
        return entries_[position].normalizedText.in(normalizedTexts_);
    }

    // Calls visit(child) for the node's children in order.
    template <class Visit>
    void forEachChild(Position position, Visit&& visit) const {
        for (Position child = position + 1; child < subtreeEnd(position); child = subtreeEnd(child)) {
            visit(child);
        }
    }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::string_view in(const std::string& buffer) const {
            return std::string_view(buffer).substr(begin, end - begin);
        }
    };
    struct Entry {
        const CursorAXNode* node;
        Position parent;
        Position subtreeEnd = 0;
        Range text;
        Range normalizedText;
    };

    void layOut(const CursorAXNode& root);
    void writeTexts();

    std::vector<Entry> entries_;
    std::string texts_;
    std::string normalizedTexts_;
};

} // namespace corvane
