/*
 * Rewrites a routing snapshot so that the contexts behind one verified account summary share a
 * single budget. The Cursor choice is settled first, so an ambiguous one throws before any budget
 * has changed. After that each verified summary gathers its contexts by id, merges their budgets
 * and writes the result back to them.
 */
#include "storage/routing/AccountPolicyMigration.hpp"

#include "domain/core/Refusal.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace corvane {
namespace {

// The native Cursor account whose policy becomes the single 50 percent cap, or none when no
// verified Cursor context exists.
std::optional<std::string> chosenCursorAccount(const std::vector<AccountContext>& accounts,
                                               const std::optional<std::string>& cursorAccountID) {
    // A given id is taken as it is, without looking for it among the accounts, and the test for
    // several ids is skipped.
    if (cursorAccountID)
        return cursorAccountID;
    std::vector<std::string> verified;
    for (const AccountContext& account : accounts) {
        if (account.product == AgentProduct::cursor && account.scopeVerified == true)
            verified.push_back(account.nativeAccountID);
    }
    if (verified.empty())
        return std::nullopt;
    // Contexts with the ids a and a pass as one choice, while a and b throw.
    if (std::ranges::any_of(verified, [&](const std::string& id) { return id != verified.front(); })) {
        throw Refusal::invalid("Choose the native Cursor account before migrating its allowance policy");
    }
    return verified.front();
}

} // namespace

RoutingSnapshot migratedAccountPolicy(RoutingSnapshot snapshot,
                                      const std::optional<std::string>& cursorAccountID) {
    const std::optional<std::string> cursorAccount = chosenCursorAccount(snapshot.accounts, cursorAccountID);
    for (const AccountSummary& summary : snapshot.summaries()) {
        if (!summary.verified)
            continue;
        // References rather than copies, so that the merged budget lands in the snapshot's own
        // contexts.
        std::vector<std::reference_wrapper<AccountContext>> members;
        std::vector<AccountBudget> budgets;
        for (AccountContext& account : snapshot.accounts) {
            if (std::ranges::find(summary.contextIDs, account.id) != summary.contextIDs.end()) {
                members.emplace_back(account);
                budgets.push_back(account.budget);
            }
        }
        if (members.empty())
            continue;
        AccountBudget merged = AccountBudget::strictest(budgets);
        // The first member's native id stands for the whole group. Only the caps are replaced:
        // merged caps of 80 and 60 percent become one of 50, tied to no pool or duration.
        if (summary.product == AgentProduct::cursor && cursorAccount &&
            members.front().get().nativeAccountID == *cursorAccount) {
            merged.caps = {
                AllowanceCap{.pool = std::nullopt, .durationMinutes = std::nullopt, .percent = 50}};
        }
        for (AccountContext& member : members)
            member.budget = merged;
    }
    snapshot.accountPolicyVersion = 1;
    snapshot.accountSummaries.reset();
    return snapshot;
}

} // namespace corvane
