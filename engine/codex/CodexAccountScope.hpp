#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A Codex conversation resolved to the profile that serves it.
struct CodexResolvedConversation {
    ContinuationConfiguration configuration;
    std::optional<AccountContext> account; // present for an account-scoped conversation
    CodexConversationReference nativeID;   // the chat inside that profile
};

// How the chats of an additional Codex account are told apart from the configured profile's: an
// account-scoped conversation names the account and the chat's id in the account's profile,
// which runs by the path the account's executable was found by.
struct CodexAccountScope {
    static constexpr std::string_view contextUnavailable = "The target account context is unavailable";

    // The caller's configuration with the account's profile.
    static ContinuationConfiguration profileOf(ContinuationConfiguration configuration,
                                               const AccountContext& account);
    // The profile, account and native chat id of a conversation: the configuration unchanged, no
    // account and the id itself for a conversation of the configured profile; for a scoped one,
    // its account among `accounts`. Throws Refusal (unavailable) contextUnavailable when that
    // account is unknown, disabled or not a Codex account.
    static CodexResolvedConversation resolve(const CodexConversation& thread,
                                             ContinuationConfiguration configuration,
                                             const std::vector<AccountContext>& accounts);
    // The chat as a chat of the account: its scoped key, the account's id and, when its workspace
    // is known, the desktop identity of the conversation in the account's profile. Blocking: the
    // workspace is made canonical.
    static CodexThreadState scope(CodexThreadState state, const AccountContext& account);
    // Whether the two Codex homes are one folder (a text that is no absolute path compared as
    // written). Blocking.
    static bool sameHome(const std::string& a, const std::string& b);
};

} // namespace corvane
