#pragma once

#include "networking/codex/CodexProgram.hpp"

#include <optional>

namespace corvane {

// What one dispatch to a chat runs, resolved once as the dispatch begins, so that every step of
// it (its reads, its admissions, the opening and the send) runs the same program: for a Codex
// chat, the codex executable of its profile. The dispatch only carries it; the chat's backend
// makes it and reads it. Empty for a chat whose agent resolves nothing ahead, and outside a
// dispatch: each step then resolves what it runs itself.
struct DispatchProgram {
    std::optional<CodexProgram> codex;
};

} // namespace corvane
