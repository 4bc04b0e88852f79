#pragma once

#include "domain/cursor/CursorAXIndex.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One window of a scan as the desktop approval matcher and its captures read it: the window's
// index, plus what the Run-card and edit-prompt rules need of every node, worked out once for
// the whole window (which nodes are Run buttons and reason texts, and how many of each a subtree
// holds), so that finding the region of every reason text costs a few steps instead of a walk.
class CursorDesktopWindowScan {
public:
    using Position = CursorAXIndex::Position;

    struct EditPromptAt {
        Position region;
        std::string reason;
    };

    explicit CursorDesktopWindowScan(const CursorAXNode& window);

    const CursorAXIndex& index() const { return index_; }
    const CursorAXNode& node(Position position) const { return index_.node(position); }

    // Every node (the window included) with the class, in depth-first order.
    std::vector<Position> nodesWithClass(std::string_view name) const;

    // The node's title, else its label, else its visible text.
    std::string_view buttonName(Position position) const;
    // Whether the button name reads "Run" without whitespace and the key symbols.
    bool hasRunLabel(Position position) const;
    // A button with a Run label and no class mentioning "allowlist" in any case.
    bool isRunButton(Position position) const { return facts_[position].runButton; }
    // A static text whose visible text gives an edit reason.
    bool isReasonText(Position position) const { return facts_[position].reasonText; }
    // A link, reason or button of an edit prompt, whose texts do not name the file.
    bool isEditPromptControl(Position position) const;

    // The Run buttons at or below the node, depth-first, passing over shell cards and everything
    // in them.
    std::vector<Position> editRunButtons(Position position) const;
    // The one enabled Run button of the shell card at the position.
    std::optional<Position> runControl(Position card) const;

    // The edit prompts of the window, in the order their reason texts come.
    std::vector<EditPromptAt> editPrompts() const;
    // The surroundings of the window's edit-related nodes, each distinct node once.
    std::vector<Position> editSurroundings() const;

private:
    struct NodeFacts {
        bool runButton = false;
        bool reasonText = false;
        std::uint32_t editRunButtons = 0; // what editRunButtons(position) would find
        std::uint32_t reasonTexts = 0;    // reason texts in the subtree
    };

    CursorAXIndex index_;
    std::vector<NodeFacts> facts_;
};

} // namespace corvane
