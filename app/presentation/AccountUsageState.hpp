#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Where an account's latest usage evidence stands against the allowance caps of its budget.
enum class AccountUsageState { current, waitingForFreshUsage, limitReached, setupRequired };

struct AccountSummary;
struct WorkAllowance;

// The newest allowance among the summary's connections that was observed for the native account
// `accountID` (absent: allowances that carry no account id); on equal times the first listed.
// Points into the summary.
const WorkAllowance* latestAllowance(const AccountSummary& summary,
                                     const std::optional<std::string>& accountID);

// "Usage is current", "Waiting for fresh usage", "Allowance limit reached" or "Setup required".
std::string_view displayText(AccountUsageState state);

} // namespace corvane
