#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorAXNode.hpp"
#include "domain/cursor/CursorDesktopApprovalMatch.hpp"
#include "domain/cursor/CursorDesktopRequestKind.hpp"
#include "domain/cursor/CursorDesktopWindowScan.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// A diagnostic snapshot of one matching attempt in Cursor's window: what the scan saw, which
// request it was about and what the matcher answered. Of what the window shows it keeps only the
// names of buttons, with the command and paths masked, and of every other element its role, its
// classes and the length of its text.
struct CursorDesktopApprovalCapture {
    // One element, reduced.
    struct Node {
        std::optional<std::string> role;
        std::vector<std::string> classes; // the first 40
        std::optional<std::string> name; // buttons only: the command masked as "<command>", paths as "<path>"
        std::int64_t textLength = 0;     // characters of the visible text
        bool equalsCommand = false;      // the visible text is the command, whitespace ignored
        std::optional<bool> enabled;
        std::vector<Node> children; // the first 64, down to depth 24

        friend bool operator==(const Node&, const Node&) = default;
    };

    std::string id; // a random UUID in lower case, also the capture's file name
    Date date;      // when the scan was taken
    std::string cursorVersion;
    std::optional<Uuid> requestID;
    std::optional<CursorDesktopRequestKind> kind;
    bool conversationMatchesSelection = false;
    std::string result;   // what the matcher answered, as a text
    bool matched = false; // the matcher was ready for this very request
    std::int64_t windowCount = 0;
    std::int64_t nodeCount = 0;       // elements the scan read
    std::int64_t classifiedNodes = 0; // nodes with at least one DOM class
    bool complete = false;
    std::int64_t elapsedMilliseconds = 0;
    std::vector<std::string> toolCallClasses; // distinct tool-call related classes, sorted, at most 200
    std::vector<Node> cards;                  // at most three

    // The capture of one scan of `windows` about `command` (when there is one), with the
    // conversation selected in the window as read, the scan's completeness, element count and
    // duration in seconds, and the matcher's answer. Its id is a new one from `ids`.
    static CursorDesktopApprovalCapture make(Date date, std::string cursorVersion,
                                             const std::optional<CursorPendingDesktopCommand>& command,
                                             const std::optional<std::string>& selectedConversation,
                                             std::span<const CursorAXNode> windows, bool complete,
                                             std::int64_t nodeCount, double elapsed,
                                             const CursorDesktopApprovalMatch& match, IdSource& ids);

    // What make() would give as `result` for the request and the match.
    static std::string resultOf(const std::optional<CursorPendingDesktopCommand>& command,
                                const CursorDesktopApprovalMatch& match);
    // How many cards make() would keep of the windows whose scans these are, for an edit
    // request or another. With resultOf, this tells two captures of a request apart without
    // building either.
    static std::size_t cardCount(std::span<const CursorDesktopWindowScan> scans, bool edit);

    friend bool operator==(const CursorDesktopApprovalCapture&,
                           const CursorDesktopApprovalCapture&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDesktopApprovalCapture::Node, (),
                      (role, classes, name, textLength, equalsCommand, enabled, children))
BOOST_DESCRIBE_STRUCT(CursorDesktopApprovalCapture, (),
                      (id, date, cursorVersion, requestID, kind, conversationMatchesSelection, result,
                       matched, windowCount, nodeCount, classifiedNodes, complete, elapsedMilliseconds,
                       toolCallClasses, cards))

} // namespace corvane
