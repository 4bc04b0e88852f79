#include "domain/cursor/CursorAXIndex.hpp"

#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/text/Text.hpp"

#include <initializer_list>
#include <optional>
#include <utility>

namespace corvane {
namespace {

// What a node itself contributes to visible texts, and whether its children's texts follow.
struct OwnText {
    std::string_view text;
    bool followedByChildren = true;
};

std::string_view firstPresent(std::initializer_list<const std::optional<std::string>*> candidates) {
    for (const auto* candidate : candidates) {
        if (*candidate)
            return **candidate;
    }
    return {};
}

OwnText ownText(const CursorAXNode& node) {
    if (node.role == axRole::staticText)
        return {firstPresent({&node.value, &node.title, &node.label}), false};
    if (node.role == axRole::button)
        return {firstPresent({&node.title, &node.label}), true};
    return {};
}

} // namespace

CursorAXIndex::CursorAXIndex(const CursorAXNode& root) {
    layOut(root);
    writeTexts();
}

void CursorAXIndex::layOut(const CursorAXNode& root) {
    std::vector<std::pair<const CursorAXNode*, Position>> stack{{&root, none}};
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        const Position position = entries_.size();
        entries_.push_back(
            Entry{.node = node, .parent = parent, .subtreeEnd = 0, .text = {}, .normalizedText = {}});
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            stack.emplace_back(&*child, position);
        }
    }
    // Subtree sizes bottom-up: every descendant comes after its ancestors in pre-order.
    std::vector<std::size_t> sizes(entries_.size(), 1);
    for (Position position = entries_.size(); position-- > 1;) {
        sizes[entries_[position].parent] += sizes[position];
    }
    for (Position position = 0; position < entries_.size(); ++position) {
        entries_[position].subtreeEnd = position + sizes[position];
    }
}

// Writes each node's own text once, in pre-order, so that the visible text of a node is the run
// of the buffer from its own text to the end of its subtree's. A static text shows none of its
// children, so its children are written later as separate runs, outside every ancestor's run.
void CursorAXIndex::writeTexts() {
    std::vector<Position> runs{0};
    std::vector<Position> open; // nodes whose subtree is still being written
    const auto close = [&](Position position) {
        entries_[position].text.end = texts_.size();
        entries_[position].normalizedText.end = normalizedTexts_.size();
    };
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const Position first = runs[run];
        for (Position position = first; position < subtreeEnd(first);) {
            while (!open.empty() && subtreeEnd(open.back()) <= position) {
                close(open.back());
                open.pop_back();
            }
            Entry& entry = entries_[position];
            entry.text.begin = texts_.size();
            entry.normalizedText.begin = normalizedTexts_.size();
            const OwnText own = ownText(*entry.node);
            texts_ += own.text;
            normalizedTexts_ += text::withoutWhitespace(own.text);
            if (own.followedByChildren) {
                open.push_back(position);
                ++position;
            } else {
                close(position);
                forEachChild(position, [&](Position child) { runs.push_back(child); });
                position = subtreeEnd(position);
            }
        }
        for (; !open.empty(); open.pop_back())
            close(open.back());
    }
}

} // namespace corvane
