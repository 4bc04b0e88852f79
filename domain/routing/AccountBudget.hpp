#pragma once

#include "domain/agent/AllowanceCap.hpp"
#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AccountContext;
struct WorkAllowance;

// The allowance policy of one account: the user's confirmation that it bills only usage included
// in its plan, and the ceilings work must stay under.
struct AccountBudget {
    bool includedOnlyConfirmed = false;
    std::vector<AllowanceCap> caps{}; // admission needs at least one

    // Why work waits for an account whose billing is not confirmed included-only: the first
    // reason of waitingReason, and what a message held for the confirmation carries.
    static constexpr std::string_view unconfirmedBilling = "Confirm included-only billing for this account";

    // Budget admission: why work must wait before it may go to `account`, judged from its latest
    // allowance evidence, or nothing when the account is admitted. The tests run in order and the
    // first that fails gives its reason: billing confirmed, a valid set of caps, evidence of this
    // very account, fresh and included evidence with believable windows, every cap reported, and
    // no window exhausted or at its lowest matching cap.
    std::optional<std::string> waitingReason(const std::optional<WorkAllowance>& allowance,
                                             const AccountContext& account, Date now) const;

    // The strictest of several budgets: confirmed only when all are; no caps when any has none;
    // otherwise, per cap id, the first cap with the lowest percent, sorted by id.
    static AccountBudget strictest(std::span<const AccountBudget> budgets);

    friend bool operator==(const AccountBudget&, const AccountBudget&) = default;
};
BOOST_DESCRIBE_STRUCT(AccountBudget, (), (includedOnlyConfirmed, caps))

} // namespace corvane
