/*
 * Translates between the queue configuration's allowance fields and the budgets held by accounts.
 * In one direction, compatibilityConfiguration fills the Codex and Cursor fields from the
 * snapshot's accounts. In the other, compatibilityBudgetCommand derives that view again, checks
 * that the edit started from it, finds which single budget was changed and addresses a command to
 * one account. Both directions compare through cursorBudget and codexBudget, so a difference that
 * these two drop does not count as an edit.
 */
#include "engine/routing/QueueBudgetCompatibility.hpp"

#include "domain/core/Refusal.hpp"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

// Stands in for the policy's percent when the account's budget has no cap to take it from; billing
// confirmation is then false as well.
constexpr double cursorPercentWithoutCaps = 50;

// Needs at least one cap, since std::ranges::min has no result for an empty range; both callers
// test for that first. Caps of 80 and 60 give 60.
double lowestPercent(const AccountBudget& budget) {
    return std::ranges::min(budget.caps, {}, &AllowanceCap::percent).percent;
}

// The Codex accounts on exactly this data root.
std::vector<const AccountContext*> codexContexts(const RoutingSnapshot& state, std::string_view root) {
    // The pointers lead into state.accounts, so they hold only while the snapshot lives and its
    // account list is unchanged.
    std::vector<const AccountContext*> contexts;
    for (const AccountContext& account : state.accounts) {
        if (account.product == AgentProduct::codex && account.dataRoot == root)
            contexts.push_back(&account);
    }
    return contexts;
}

void deriveCodexFields(WorkQueueConfiguration& result, const RoutingSnapshot& state, std::string_view root) {
    const std::vector<const AccountContext*> contexts = codexContexts(state, root);
    if (contexts.empty())
        return;
    const AccountContext& first = *contexts.front();
    // The first account is matched by its address, so a single account on the root is accepted
    // without being asked whether it shares a verified account with itself.
    if (!std::ranges::all_of(contexts, [&](const AccountContext* context) {
            return context == &first || context->sharesVerifiedAccount(first);
        }))
        return;
    const std::vector<AllowanceCap>& caps = first.budget.caps;
    result.maximumUsedPercent = caps.empty() ? std::nullopt : std::optional(lowestPercent(first.budget));
    // One cap of another duration makes the whole result allWindows: a weekly cap of 60 beside a
    // cap of 80 without a duration gives 60 for all windows. With no caps, all_of holds and the
    // window is weekly, but no percent goes with it.
    result.capWindow =
        std::ranges::all_of(
            caps, [](const AllowanceCap& cap) { return cap.durationMinutes == AllowanceCap::weeklyMinutes; })
            ? WorkAllowanceCapWindow::weekly
            : WorkAllowanceCapWindow::allWindows;
    result.subscriptionOnlyVerified = first.budget.includedOnlyConfirmed;
}

// The first stored account among the summary's contexts, in account order.
const AccountContext* firstContext(const RoutingSnapshot& state, const AccountSummary& summary) {
    const auto found = std::ranges::find_if(state.accounts, [&](const AccountContext& account) {
        return std::ranges::find(summary.contextIDs, account.id) != summary.contextIDs.end();
    });
    return found == state.accounts.end() ? nullptr : &*found;
}

// The verified Cursor account the configuration's Cursor policy stands for.
const AccountSummary* cursorSummary(const RoutingSnapshot& state,
                                    const std::vector<AccountSummary>& summaries,
                                    const WorkQueueConfiguration& configuration) {
    // These point into `summaries`, as does the result, so the caller has to keep that list alive
    // while using it.
    std::vector<const AccountSummary*> verified;
    for (const AccountSummary& summary : summaries) {
        if (summary.verified && summary.product == AgentProduct::cursor)
            verified.push_back(&summary);
    }
    if (const std::optional<std::string> named =
            configuration.cursor ? configuration.cursor->accountID : std::nullopt) {
        for (const AccountSummary* summary : verified) {
            const bool namesIt = std::ranges::any_of(state.accounts, [&](const AccountContext& account) {
                return account.nativeAccountID == *named &&
                       std::ranges::find(summary->contextIDs, account.id) != summary->contextIDs.end();
            });
            if (namesIt)
                return summary;
        }
    }
    // Also reached when the policy names an account that no verified summary holds. With two or
    // more verified accounts nothing is chosen, rather than a guess made.
    return verified.size() == 1 ? verified.front() : nullptr;
}

void deriveCursorPolicy(WorkQueueConfiguration& result, const RoutingSnapshot& state,
                        const text::NameCollation& collation) {
    const std::vector<AccountSummary> summaries = state.summaries(collation);
    // `result` still carries the configuration's own policy here, and its account id steers the
    // choice before the policy is overwritten below.
    const AccountSummary* summary = cursorSummary(state, summaries, result);
    const AccountContext* account = summary ? firstContext(state, *summary) : nullptr;
    if (!account)
        return;
    // Without a policy, a new one: the default label, no account and no verification date.
    CursorQueuePolicy policy = result.cursor.value_or(CursorQueuePolicy{});
    const AccountBudget& budget = summary->budget;
    policy.accountID = account->nativeAccountID;
    policy.maximumUsedPercent = budget.caps.empty() ? cursorPercentWithoutCaps : lowestPercent(budget);
    policy.subscriptionOnlyVerified =
        budget.includedOnlyConfirmed && !summary->policyConflict && !budget.caps.empty();
    result.cursor = std::move(policy);
}

[[noreturn]] void refuseEdit(const char* sentence) {
    throw Refusal::invalid(sentence);
}

} // namespace

std::optional<CursorQueuePolicy> cursorBudget(const WorkQueueConfiguration& configuration) {
    std::optional<CursorQueuePolicy> policy = configuration.cursor;
    // Without this, two policies that differ only in when they were verified would compare as
    // different budgets.
    if (policy)
        policy->verifiedAt.reset();
    return policy;
}

AccountBudget codexBudget(const WorkQueueConfiguration& configuration) {
    AccountBudget budget{.includedOnlyConfirmed = configuration.subscriptionOnlyVerified};
    // A weekly 70 becomes one cap of 70 with the weekly duration. Without a percent the cap window
    // is dropped, so configurations that differ only in their window then give equal budgets.
    if (configuration.maximumUsedPercent) {
        const bool weekly = configuration.capWindow == WorkAllowanceCapWindow::weekly;
        budget.caps.push_back(AllowanceCap{
            .durationMinutes = weekly ? std::optional(AllowanceCap::weeklyMinutes) : std::nullopt,
            .percent = *configuration.maximumUsedPercent});
    }
    return budget;
}

bool budgetFieldsEqual(const WorkQueueConfiguration& left, const WorkQueueConfiguration& right) {
    return cursorBudget(left) == cursorBudget(right) && codexBudget(left) == codexBudget(right);
}

WorkQueueConfiguration replacingBudgetFields(const WorkQueueConfiguration& configuration,
                                             const WorkQueueConfiguration& from) {
    WorkQueueConfiguration result = configuration;
    result.maximumUsedPercent = from.maximumUsedPercent;
    result.capWindow = from.capWindow;
    result.subscriptionOnlyVerified = from.subscriptionOnlyVerified;
    result.cursor = from.cursor;
    return result;
}

WorkQueueConfiguration compatibilityConfiguration(const RoutingSnapshot& state,
                                                  const WorkQueueConfiguration& configuration,
                                                  std::string_view codexRoot,
                                                  const text::NameCollation& collation) {
    WorkQueueConfiguration result = configuration;
    deriveCodexFields(result, state, codexRoot);
    deriveCursorPolicy(result, state, collation);
    return result;
}

routingCommand::Budget compatibilityBudgetCommand(const RoutingSnapshot& state,
                                                  const WorkQueueConfiguration& edited,
                                                  const WorkQueueConfiguration& previous,
                                                  std::string_view codexRoot,
                                                  const text::NameCollation& collation) {
    // Derived from `previous`, so fields that no account determines keep its values and cannot
    // cause the refusal below.
    const WorkQueueConfiguration current = compatibilityConfiguration(state, previous, codexRoot, collation);
    if (!budgetFieldsEqual(previous, current))
        refuseEdit("Allowance settings changed. Refresh and review the current account policy.");
    const bool cursorChanged = cursorBudget(edited) != cursorBudget(current);
    const bool codexChanged = codexBudget(edited) != codexBudget(current);
    // Equal flags cover both refusals: neither budget changed, or both did. Past this point, an
    // unchanged Cursor budget means the Codex one was edited.
    if (cursorChanged == codexChanged)
        refuseEdit("Review one account's allowance policy at a time");

    const AccountContext* target = nullptr;
    AccountBudget budget;
    if (cursorChanged) {
        const std::optional<std::string> currentID =
            current.cursor ? current.cursor->accountID : std::nullopt;
        // When neither policy names an account the ids compare equal and this passes, but the
        // search below then finds nothing and the edit is refused as unavailable.
        if (!edited.cursor || edited.cursor->accountID != currentID)
            refuseEdit("Verify the native Cursor account before changing its allowance");
        const auto found = std::ranges::find_if(state.accounts, [&](const AccountContext& account) {
            return currentID && account.product == AgentProduct::cursor &&
                   account.nativeAccountID == *currentID && account.scopeVerified == true;
        });
        target = found == state.accounts.end() ? nullptr : &*found;
        // The new budget replaces the account's caps as a whole: an account with several caps ends
        // up with the single edited percent.
        budget = AccountBudget{.includedOnlyConfirmed = edited.cursor->subscriptionOnlyVerified,
                               .caps = {AllowanceCap{.percent = edited.cursor->maximumUsedPercent}}};
    } else {
        const std::vector<const AccountContext*> contexts = codexContexts(state, codexRoot);
        // Takes the same first account that deriveCodexFields reads, so an edit goes to the budget
        // the fields were derived from.
        target = contexts.empty() ? nullptr : contexts.front();
        budget = codexBudget(edited);
    }
    if (!target)
        throw Refusal::unavailable("Verify this account in Accounts before editing its allowance");
    // `expected` is the budget as this snapshot holds it, not the one rebuilt from the old fields,
    // which can show only the lowest of several caps.
    return routingCommand::Budget{
        .accountID = target->id, .budget = std::move(budget), .expected = target->budget};
}

} // namespace corvane
