#pragma once

#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/text/collation/NameCollation.hpp"
#include "domain/work/CursorQueuePolicy.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <optional>
#include <string_view>

// The work queue's configuration still carries the allowance fields it had before budgets
// belonged to accounts: a cap, its window and billing confirmation for the Codex account, and a
// policy for the one Cursor account. The account budgets are the truth; these functions derive
// the old fields from them and turn an edit of the old fields into one account's budget command.
namespace corvane {

// The configuration's Cursor policy without its verification date, which is not part of the
// budget; nothing without a Cursor policy.
std::optional<CursorQueuePolicy> cursorBudget(const WorkQueueConfiguration& configuration);

// The configuration's Codex fields as a budget: billing confirmation, and with a percent one
// pool-less cap of it, weekly when the cap window is weekly, else of every window.
AccountBudget codexBudget(const WorkQueueConfiguration& configuration);

// Whether both configurations set the same Cursor and Codex budgets.
bool budgetFieldsEqual(const WorkQueueConfiguration& left, const WorkQueueConfiguration& right);

// `configuration` with the allowance fields (percent, cap window, billing confirmation and the
// Cursor policy) of `from`.
WorkQueueConfiguration replacingBudgetFields(const WorkQueueConfiguration& configuration,
                                             const WorkQueueConfiguration& from);

// `configuration` with its allowance fields derived from the account budgets of `state`:
// - the Codex fields from the first Codex account on exactly `codexRoot`, when every Codex
//   account there is that one or shares its verified account: its lowest cap percent, weekly when
//   every cap is weekly, and its billing confirmation;
// - the Cursor policy from the verified Cursor account (ordered as `collation` orders the account
//   summaries) whose context has the policy's account id, else from the only verified Cursor
//   account: its native account id, its lowest cap percent (50 without caps), and billing
//   confirmation only for a budget with caps and without a policy conflict. A configuration
//   without a Cursor policy gets a new one labelled "Brinlow".
// Fields with no account to derive them from are left as they are.
WorkQueueConfiguration compatibilityConfiguration(const RoutingSnapshot& state,
                                                  const WorkQueueConfiguration& configuration,
                                                  std::string_view codexRoot,
                                                  const text::NameCollation& collation);

// The budget command that writes an edit of the allowance fields, from `edited` started at
// `previous`, into one account, with that account's current budget as the expected one. Refuses:
// - "Allowance settings changed. Refresh and review the current account policy." (invalid) when
//   `previous` no longer matches the derived view;
// - "Review one account's allowance policy at a time" (invalid) unless exactly one of the Cursor
//   and Codex budgets changed;
// - "Verify the native Cursor account before changing its allowance" (invalid) when a Cursor edit
//   removes the policy or changes its account id;
// - "Verify this account in Accounts before editing its allowance" (unavailable) with no verified
//   Cursor account of that id, or no Codex account on `codexRoot`.
routingCommand::Budget compatibilityBudgetCommand(const RoutingSnapshot& state,
                                                  const WorkQueueConfiguration& edited,
                                                  const WorkQueueConfiguration& previous,
                                                  std::string_view codexRoot,
                                                  const text::NameCollation& collation);

} // namespace corvane
