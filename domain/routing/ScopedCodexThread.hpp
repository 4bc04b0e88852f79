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

    // The scoped chat a key names: exactly three ":"-separated pieces, "codex-context" and two
    // UUIDs in either case; the native id is kept as its lower-cased text. Any other text gives
    // none.
    static std::optional<ScopedCodexThread> parse(std::string_view text);
};

} // namespace corvane
