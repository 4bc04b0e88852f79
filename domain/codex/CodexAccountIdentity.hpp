#pragma once

#include <optional>
#include <string>

namespace corvane {

// The ChatGPT account a Codex home is signed in to, proven to be a paid subscription.
struct CodexAccountIdentity {
    std::string id;                            // the account's id, else its email; never empty
    std::optional<std::string> organizationID; // the workspace id, when the account has one

    friend bool operator==(const CodexAccountIdentity&, const CodexAccountIdentity&) = default;
};

} // namespace corvane
