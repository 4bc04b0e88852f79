#pragma once

#include <string_view>

namespace corvane {

// Where an account's latest usage evidence stands against the allowance caps of its budget.
enum class AccountUsageState { current, waitingForFreshUsage, limitReached, setupRequired };

// "Usage is current", "Waiting for fresh usage", "Allowance limit reached" or "Setup required".
std::string_view displayText(AccountUsageState state);

} // namespace corvane
