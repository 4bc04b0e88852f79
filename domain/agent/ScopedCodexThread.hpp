#pragma once

#include "domain/core/Uuid.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct CodexConversationReference;

// A Codex chat named together with the account context it belongs to: one of the forms of a
// `ConversationRef`, which carries it from where its key is read; its key text is written only
// where it leaves the system (a record, a command, an argument of the Codex tool).
struct ScopedCodexThread {
    Uuid accountID;
    std::string nativeID; // lower case

    // The account's chat of a conversation id, written in lower case.
    static ScopedCodexThread make(const Uuid& accountID, const Uuid& conversationID);
    // The account's chat of a Codex conversation as the account's own Codex names it, its id
    // lower-cased; an id that is no UUID is kept otherwise as it is, as any stored text is.
    static ScopedCodexThread make(const Uuid& accountID, const CodexConversationReference& conversation);

    // "codex-context:<account>:<native id>", both in lower case.
    std::string key() const;

    // The scoped chat a key names, as `ConversationRef` reads it; any other text gives none. New
    // code reads the key as a `ConversationRef`.
    static std::optional<ScopedCodexThread> parse(std::string_view text);
};

} // namespace corvane
