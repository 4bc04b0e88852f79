#pragma once

#include "domain/agent/CodexThreadState.hpp"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What a chat picker offers: the chats that may take new work, each labelled by name, product
// and workspace folder, with those that cannot safely be told apart or that are busy refused.
// Pure: built afresh from the candidate chats whenever they change.
struct ChatPickerPresentation {
    static constexpr std::string_view title = "Chat";
    static constexpr std::string_view placeholder = "Choose a chat";
    static constexpr std::string_view useThisChat = "Use this chat";
    static constexpr std::string_view ambiguousSuffix = " · rename to choose";
    static constexpr std::string_view ambiguityNote =
        "Some chats have identical names and workspace labels. Rename one in its tool, then refresh here.";

    struct Entry {
        std::string id; // the chat's key, as the interface holds and hands back a choice
        std::string label;
        bool ambiguous = false; // another eligible chat has exactly this label
        bool disabled = false;  // unknown, ambiguous, or running while only idle chats may be chosen

        // The text of the entry in a list of several: the label, marked when ambiguous.
        std::string text() const;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The eligible chats (neither archived nor unavailable for new work), in the given order.
    std::vector<Entry> entries;

    // `reserved` chats stay selectable while running even when only idle ones may be chosen.
    static ChatPickerPresentation make(std::span<const CodexThreadState> chats,
                                       const std::set<ConversationRef>& reserved, bool idleOnly);

    // "name · product · workspace folder"; an unnamed chat is "Untitled <product> chat" and a chat
    // without a workspace ends in "No workspace".
    static std::string label(const CodexThreadState& chat);
    // "Codex", "ChatGPT Work", "ChatGPT", "Claude Code" or "Cursor": by product, else by the
    // identity's provider, else Codex.
    static std::string_view productName(const CodexThreadState& chat);

    // A single eligible chat is shown as a value, not as a list to choose from.
    const Entry* single() const { return entries.size() == 1 ? &entries.front() : nullptr; }
    // The note under the list: shown while a list holds an ambiguous chat.
    bool showsAmbiguityNote() const;

    friend bool operator==(const ChatPickerPresentation&, const ChatPickerPresentation&) = default;
};

} // namespace corvane
