/*
 * Picks a chat's owner in two passes: one gathers the accounts that fit the chat's product and
 * home, the other takes the latest verified of them. With no candidate the result is not ambiguous
 * and has no owner.
 */
#include "engine/codex/CodexChatOwner.hpp"

#include <set>
#include <string>

namespace corvane {

CodexChatOwner CodexChatOwner::of(const std::vector<AccountContext>& accounts, const CodexThreadState& chat,
                                  std::string_view home) {
    const AgentProduct product = chat.product.value_or(AgentProduct::codex);
    std::vector<const AccountContext*> candidates;
    std::set<std::string> bindings;
    for (const AccountContext& account : accounts) {
        if (account.product != product || account.dataRoot != home)
            continue;
        candidates.push_back(&account);
        // "u1:org" and "u1:" are two bindings, while two accounts that both give "u1:" are one.
        bindings.insert(account.nativeAccountID + ":" + account.organizationID.value_or(""));
    }
    if (bindings.size() > 1 && chat.observationSource != "nativeService")
        return {.ambiguous = true};
    const AccountContext* owner = nullptr;
    for (const AccountContext* candidate : candidates) {
        // No date ranks below real ones. With none, 100 and 100, the second candidate owns the
        // chat: 100 > 100 is false for the third.
        const double verified =
            candidate->identityVerifiedAt ? candidate->identityVerifiedAt->secondsSinceReferenceDate : -1e300;
        const double best = owner && owner->identityVerifiedAt
                                ? owner->identityVerifiedAt->secondsSinceReferenceDate
                                : -1e300;
        if (!owner || verified > best)
            owner = candidate;
    }
    return {.ambiguous = false, .owner = owner ? std::optional(*owner) : std::nullopt};
}

} // namespace corvane
