/*
 * Finds the account that a product and path, or a work target, stands for. Both public lookups
 * return a copy, so the result stays valid when the list changes. Apart from the lookup by context
 * id, they go through one helper that gives up on ambiguity.
 */
#include "engine/routing/AccountLookup.hpp"

#include <algorithm>
#include <functional>

namespace corvane {
namespace {

std::optional<AccountContext> onlyMatch(std::span<const AccountContext> accounts,
                                        const std::function<bool(const AccountContext&)>& matches) {
    const AccountContext* found = nullptr;
    for (const AccountContext& account : accounts) {
        if (!matches(account))
            continue;
        // The scan goes on after the first match, because a second one must turn the answer into
        // nothing.
        if (found)
            return std::nullopt;
        found = &account;
    }
    return found ? std::optional(*found) : std::nullopt;
}

} // namespace

std::optional<AccountContext> matchingAccount(std::span<const AccountContext> accounts, AgentProduct product,
                                              std::string_view dataRoot,
                                              const std::optional<std::string>& nativeAccount) {
    return onlyMatch(accounts, [&](const AccountContext& account) {
        return account.product == product && account.dataRoot == dataRoot &&
               (!nativeAccount || account.nativeAccountID == *nativeAccount);
    });
}

std::optional<AccountContext> accountForTarget(std::span<const AccountContext> accounts,
                                               const WorkTarget& target) {
    // A given id settles the lookup: if no account has it, the result is nothing and the other
    // fields are not tried.
    if (target.accountContextID) {
        const auto found = std::ranges::find(accounts, *target.accountContextID, &AccountContext::id);
        return found == accounts.end() ? std::nullopt : std::optional(*found);
    }
    // The home is compared as plain text with each data root, so another spelling of the same
    // directory finds nothing.
    if (!target.identity)
        return matchingAccount(accounts, target.product.value_or(AgentProduct::codex), target.codexHome,
                               std::nullopt);
    const AgentTargetIdentity& identity = *target.identity;
    const AgentProduct product = target.product.value_or(
        identity.provider == AgentProvider::cursor ? AgentProduct::cursor : AgentProduct::codex);
    return onlyMatch(accounts, [&](const AccountContext& account) {
        return account.product == product && account.owner == identity.owner &&
               account.nativeAccountID == identity.accountID && account.dataRoot == identity.dataRoot &&
               account.executable == identity.executable;
    });
}

} // namespace corvane
