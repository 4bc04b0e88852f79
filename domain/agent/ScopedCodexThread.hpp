#pragma once

#include "domain/core/Uuid.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A Codex chat named together with the account context it belongs to. It is stored and
// exchanged only as its key text and parsed back where its parts are needed.
struct ScopedCodexThread {
    Uuid accountID;
    std::string nativeID; // lower case

    // A scoped chat with its native id lower-cased.
    static ScopedCodexThread make(const Uuid& accountID, std::string_view nativeID);

    // "codex-context:<account>:<native id>", both in lower case.
    std::string key() const;

    // The scoped chat a key names, as `ConversationRef` reads it; any other text gives none. New
    // code reads the key as a `ConversationRef`.
    static std::optional<ScopedCodexThread> parse(std::string_view text);
};

} // namespace corvane
