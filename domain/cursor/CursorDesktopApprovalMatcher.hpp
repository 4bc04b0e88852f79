#pragma once

#include "domain/cursor/CursorAXNode.hpp"
#include "domain/cursor/CursorDesktopApprovalMatch.hpp"
#include "domain/cursor/CursorDesktopWindowScan.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The decision of whether a card in Cursor's window may be answered by pressing its Run button:
// the card must belong to exactly one verified pending request of the conversation selected in
// the window, and carry exactly one enabled one-time Run button. Every doubt gives an unbound
// answer with a reason for the user, and nothing is pressed. Pure: no input or output, no state
// between calls.
struct CursorDesktopApprovalMatcher {
    // DOM classes, compared exactly as whole names.
    static constexpr std::string_view cardClass = "ui-shell-tool-call"; // every shell tool-call card
    static constexpr std::string_view pendingClass =
        "ui-shell-tool-call--pending"; // a card waiting for an answer
    static constexpr std::string_view runClass = "ui-shell-tool-call__run-btn"; // somewhere in a shell card
    static constexpr std::string_view editCardClass = "ui-edit-tool-call";      // an edit tool-call card
    static constexpr std::string_view reasonLinkClass = "composer-approval-guard-setting-link";

    // The only edit-prompt reasons that may be answered.
    static constexpr std::array<std::string_view, 2> outsideWorkspaceReasons{
        "This edits a file outside your workspace.", "This creates a file outside your workspace."};

    // Reasons of unbound answers, shown to the user unchanged.
    static constexpr std::string_view incompleteWindow = "Cursor's window could not be read completely";
    static constexpr std::string_view selectionUnavailable = "Cursor's selected conversation is unavailable";
    static constexpr std::string_view unknownCommand =
        "This Cursor command does not match a verified request";
    static constexpr std::string_view ambiguousCommand = "This Cursor command is ambiguous";
    static constexpr std::string_view runControlChanged =
        "Cursor's one-time Run control is missing or changed";
    static constexpr std::string_view sameRequestTwice =
        "Two Cursor cards show the same request; answer them in Cursor";
    static constexpr std::string_view unusualEdit =
        "This Cursor edit prompt is not a routine outside-workspace edit; answer it in Cursor";
    static constexpr std::string_view editPromptChanged = "Cursor's edit prompt changed; answer it in Cursor";
    static constexpr std::string_view unknownEdit = "This Cursor edit does not match a verified request";
    static constexpr std::string_view ambiguousEdit = "This Cursor edit is ambiguous";

    // An edit prompt of a window: the nearest ancestor of its reason text, at most six levels up,
    // that holds a Run button (everything the prompt shows is read from it), and its reason.
    struct EditPrompt {
        CursorAXNode region;
        std::string reason;
        friend bool operator==(const EditPrompt&, const EditPrompt&) = default;
    };

    // The answer for one scan: `windows` one tree per window in the scan's order, `complete`
    // whether the scan read them all within its bounds, `selectedConversation` the identifier of
    // the conversation selected in the window as read (possibly a JSON string literal), and
    // `pending` the verified requests in the caller's order. Of several ready cards the one of the
    // earliest-received request wins; a request ready on two cards is answered on neither.
    static CursorDesktopApprovalMatch match(std::span<const CursorAXNode> windows, bool complete,
                                            const std::optional<std::string>& selectedConversation,
                                            std::span<const CursorPendingDesktopCommand> pending);
    // The same answer from the windows' scans, for a caller that reads the scans for more.
    static CursorDesktopApprovalMatch match(std::span<const CursorDesktopWindowScan> scans, bool complete,
                                            const std::optional<std::string>& selectedConversation,
                                            std::span<const CursorPendingDesktopCommand> pending);

    // The answer for one edit prompt, given the selected conversation's lower-case id.
    static CursorDesktopApprovalMatch matchEdit(const EditPrompt& prompt,
                                                std::string_view selectedConversationID,
                                                std::span<const CursorPendingDesktopCommand> pending);

    // The edit prompts of one window, in the order their reason texts appear. Nothing inside a
    // shell card is an edit prompt, nor a reason text that shares its region with another.
    static std::vector<EditPrompt> editPrompts(const CursorAXNode& window);

    // What surrounds the edit-related elements of one window (edit cards, approval setting links
    // and reason texts): for each, its ancestor six levels up (or the farthest there is), each
    // distinct node once. Diagnostic captures keep these when no edit prompt is recognised.
    static std::vector<CursorAXNode> editSurroundings(const CursorAXNode& window);

    // The one enabled Run button of a shell card: the card must show the Run-button class
    // somewhere and hold exactly one Run button, whose enabled flag is present and true.
    static std::optional<CursorAXNode> runControl(const CursorAXNode& card);

    // Whether the node's title, else its label, else its visible text reads "Run" once
    // whitespace and the key symbols ⏎ ↵ ⇧ ⌘ are taken out.
    static bool isRunLabel(const CursorAXNode& node);

    // The text with every whitespace and newline code point removed; nothing else changes.
    static std::string normalized(std::string_view text);

    // A text that is itself a JSON string literal, decoded; any other text unchanged.
    static std::optional<std::string> unquoted(const std::optional<std::string>& text);

    // The command digest: the first 8 bytes of the SHA-256 of the text's UTF-8, as 16 lower-case
    // hexadecimal digits.
    static std::string digest(std::string_view text);

    // The reason an edit prompt's text gives: nothing unless the trimmed text begins "This edits a "
    // or "This creates a "; one of outsideWorkspaceReasons when the text is that sentence, alone
    // or followed by a space; otherwise the whole trimmed text (which matchEdit refuses).
    static std::optional<std::string> editReason(std::string_view text);

    // Whether a normalised text of an edit prompt names the file at `path`: its file name; or a
    // path below the home folder ("~/...") that ends the normalised path and names the file; or
    // the whole normalised path after some leading word.
    static bool editTextMatches(std::string_view normalizedText, std::string_view path);
};

} // namespace corvane
