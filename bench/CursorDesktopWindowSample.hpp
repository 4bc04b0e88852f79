/*
 * Builds a made-up accessibility tree and the requests that belong to it. window() draws its
 * elements from one TreeBuilder, whose running counter numbers the nodes and also gives the total
 * reported through the out parameter. It adds finished cards up to a threshold, then the two
 * prompts that pending() describes. Their commands and paths are written out separately in both
 * functions, so a change to one needs the same change in the other.
 */
#pragma once

// A Cursor desktop window of about 40,000 elements, as the approval source reads one: a long
// conversation of messages and finished tool-call cards, with one pending Run card ("ls -la")
// and one edit prompt ("~/notes/todo.md") at the end; and the requests those two stand for.

#include "domain/cursor/CursorAXNode.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bench {

inline constexpr std::string_view conversation = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

class TreeBuilder {
public:
    // Children passed as arguments are built before the body runs, so they get lower handles than
    // their parent: in an empty builder a text takes 0 and the group around it 1.
    CursorAXNode node(std::optional<std::string> role, std::vector<std::string> classes = {},
                      std::vector<CursorAXNode> children = {}) {
        CursorAXNode built;
        built.handle = next_++;
        built.role = std::move(role);
        built.classes = std::move(classes);
        built.children = std::move(children);
        return built;
    }
    CursorAXNode text(std::string value) {
        CursorAXNode built = node("AXStaticText");
        built.value = std::move(value);
        return built;
    }
    CursorAXNode button(std::string title, std::vector<std::string> classes = {}) {
        CursorAXNode built = node("AXButton", std::move(classes));
        built.title = std::move(title);
        built.enabled = true;
        return built;
    }
    // A group nested `depth` levels around the children, as web content nests its elements.
    CursorAXNode nested(int depth, std::vector<CursorAXNode> children) {
        CursorAXNode inner = node("AXGroup", {}, std::move(children));
        // Starts at 1 because the innermost group already exists: depth 4 adds three flex groups
        // around it, and a depth below 1 still gives one group.
        for (int level = 1; level < depth; ++level)
            inner = node("AXGroup", {"flex"}, {std::move(inner)});
        return inner;
    }
    std::int64_t count() const { return next_; }

private:
    std::int64_t next_ = 0;
};

// A finished card keeps its Skip and Run buttons, so the pending class is what tells the two kinds
// apart. A card makes 12 nodes: 6 for the command row, 5 for the button row and the card itself.
inline CursorAXNode shellCard(TreeBuilder& tree, const std::string& command, bool pending) {
    std::vector<std::string> classes{"ui-shell-tool-call"};
    if (pending)
        classes.emplace_back("ui-shell-tool-call--pending");
    return tree.node(
        "AXGroup", classes,
        {tree.nested(4, {tree.text("$"), tree.text(" " + command)}),
         tree.nested(3, {tree.button("Skip"), tree.button("Run", {"ui-shell-tool-call__run-btn"})})});
}

inline std::vector<CursorAXNode> window(std::int64_t& nodes) {
    TreeBuilder tree;
    std::vector<CursorAXNode> turns;
    const std::string paragraph(240, 'w');
    // A turn adds 21 nodes (6 groups, 3 leaves and a 12-node card), so the loop ends after 1,900
    // turns at exactly 39,900.
    while (tree.count() < 39'900) {
        turns.push_back(tree.nested(6, {tree.text(paragraph), tree.text(paragraph), tree.button("Copy"),
                                        shellCard(tree, "make test", false)}));
    }
    turns.push_back(shellCard(tree, "ls -la", true));
    // The prompt shows the path with a tilde, while the edit request in pending() holds the
    // absolute path.
    turns.push_back(tree.nested(3, {tree.nested(2, {tree.text("This edits a file outside your workspace.")}),
                                    tree.text("~/notes/todo.md"), tree.button("Run")}));
    std::vector<CursorAXNode> windows{tree.node("AXWindow", {}, {tree.nested(12, std::move(turns))})};
    // Read once the last node is made: 39,900, plus 12 for the Run card, 8 for the edit prompt and
    // 13 for the wrapper and window, is 39,933.
    nodes = tree.count();
    return windows;
}

// The shell request must stay first, because CursorDesktopScanPass copies the front one to make
// its other shell requests.
inline std::vector<CursorPendingDesktopCommand> pending() {
    const AgentTargetIdentity identity{AgentProvider::cursor,
                                       AgentExecutionSurface::desktop,
                                       "acct",
                                       std::string(conversation),
                                       501,
                                       "/home/u/project",
                                       "/home/u/.cursor",
                                       "/usr/bin/cursor"};
    CursorPendingDesktopCommand shell{*Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
                                      identity,
                                      "g",
                                      std::nullopt,
                                      "ls -la",
                                      "/home/u/project",
                                      "3.30.8",
                                      Date{1}};
    CursorPendingDesktopCommand edit = shell;
    edit.requestID = *Uuid::parse("2c5f39cb-3ab2-42e3-994a-1127e4ddb538");
    edit.command = "/home/u/notes/todo.md";
    edit.kind = CursorDesktopRequestKind::edit;
    return {shell, edit};
}

} // namespace corvane::bench
