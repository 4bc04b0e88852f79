#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/routing/AccountContext.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// Which account owns a chat of a Codex profile, among the routing engine's accounts.
struct CodexChatOwner {
    bool ambiguous = false;
    std::optional<AccountContext> owner{};

    // The accounts of the chat's product on the home (compared as written) are its candidates.
    // Two different native bindings among them make the chat ambiguous, unless the native service
    // itself observed it; otherwise the latest verified candidate owns it, the earlier one in the
    // accounts' order on equal dates.
    static CodexChatOwner of(const std::vector<AccountContext>& accounts, const CodexThreadState& chat,
                             std::string_view home);
};

} // namespace corvane
