/*
 * Sorts a refused admission into capacity or unavailable by comparing the reported windows with
 * the budget's caps; the reason text is passed on and plays no part in the choice.
 */
#include "domain/routing/AccountAdmissionFailure.hpp"

#include "domain/agent/WorkAllowance.hpp"
#include "domain/routing/AccountBudget.hpp"

#include <algorithm>

namespace corvane {

AccountAdmissionFailure AccountAdmissionFailure::refusing(const std::string& reason,
                                                          const std::optional<WorkAllowance>& allowance,
                                                          const AccountBudget& budget) {
    // With a matching cap of 80, a window at 80 already counts as full; without one it takes 100.
    const auto atCapacity = [&](const WorkAllowanceWindow& window) {
        return window.usedPercent >= 100 || std::ranges::any_of(budget.caps, [&](const AllowanceCap& cap) {
                   return cap.matches(window) && window.usedPercent >= cap.percent;
               });
    };
    if (allowance && std::ranges::any_of(allowance->windows, atCapacity))
        return capacity(reason);
    return unavailable(reason);
}

} // namespace corvane
