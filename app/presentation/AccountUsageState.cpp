/*
 * Judges whether an account may count its usage as current, and finds the next moment at which
 * that judgement should be made again. Both work from the newest allowance observed for the
 * account, chosen by one shared lookup, and from the same freshness limits, so the two must be
 * changed together. Nothing is stored: the caller passes in the time, and the result depends on
 * the arguments alone.
 */
#include "app/presentation/AccountUsageState.hpp"

#include "app/presentation/DashboardPresentation.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountSummary.hpp"

#include <algorithm>

namespace corvane {
namespace {

// Usage evidence is fresh from one second in the future to a minute in the past, both included.
constexpr double earliestFreshAge = -1;
constexpr double latestFreshAge = 60;

} // namespace

const WorkAllowance* latestAllowance(const AccountSummary& summary,
                                     const std::optional<std::string>& accountID) {
    const WorkAllowance* latest = nullptr;
    for (const ExecutionConnection& connection : summary.connections) {
        if (!connection.observation || !connection.observation->allowance)
            continue;
        const WorkAllowance& allowance = *connection.observation->allowance;
        // Two absent ids compare equal, while an absent id never matches a present one.
        if (allowance.accountID != accountID)
            continue;
        if (!latest || allowance.observedAt > latest->observedAt)
            latest = &allowance;
    }
    return latest;
}

std::string_view displayText(AccountUsageState state) {
    switch (state) {
    case AccountUsageState::current:
        return "Usage is current";
    case AccountUsageState::waitingForFreshUsage:
        return "Waiting for fresh usage";
    case AccountUsageState::limitReached:
        return "Allowance limit reached";
    case AccountUsageState::setupRequired:
        return "Setup required";
    }
    // Reached only by a value outside the four enumerators.
    return "Setup required";
}

// The checks run from setup to evidence to limits, and the first that fails decides. A reached
// limit is therefore reported only from fresh, complete evidence.
AccountUsageState DashboardPresentation::accountUsageState(const AccountSummary& summary,
                                                           const std::optional<AccountContext>& context,
                                                           Date now) {
    const AccountBudget& budget = summary.budget;
    // An empty cap list must stop here, because the all_of over the caps below is true for an
    // empty list.
    if (!context || !summary.verified || summary.policyConflict || !budget.includedOnlyConfirmed ||
        budget.caps.empty())
        return AccountUsageState::setupRequired;

    const WorkAllowance* allowance = latestAllowance(summary, context->nativeAccountID);
    if (!allowance)
        return AccountUsageState::waitingForFreshUsage;
    // Positive for an observation in the past: one made 30 seconds ago has age 30, one stamped 2
    // seconds ahead has age -2 and is refused.
    const double age = now.secondsSince(allowance->observedAt);
    if (age < earliestFreshAge || age > latestFreshAge || !allowance->subscription ||
        allowance->includedModelEligible == false || allowance->windows.empty())
        return AccountUsageState::waitingForFreshUsage;
    const auto& windows = allowance->windows;
    if (!std::ranges::all_of(windows,
                             [&](const WorkAllowanceWindow& window) { return window.isPlausible(now); }))
        return AccountUsageState::waitingForFreshUsage;
    // Each cap needs at least one matching window. Without this, a cap with no evidence would be
    // skipped by the loop below and the account could pass as current.
    if (!std::ranges::all_of(budget.caps, [&](const AllowanceCap& cap) {
            return std::ranges::any_of(
                windows, [&](const WorkAllowanceWindow& window) { return cap.matches(window); });
        }))
        return AccountUsageState::waitingForFreshUsage;

    for (const WorkAllowanceWindow& window : windows) {
        // A fully used window is a limit even when no cap matches it.
        if (window.usedPercent >= 100)
            return AccountUsageState::limitReached;
        for (const AllowanceCap& cap : budget.caps) {
            // Reaching the cap is enough: with a cap of 80 percent, 80 used is the limit and 79 is
            // not.
            if (cap.matches(window) && window.usedPercent >= cap.percent)
                return AccountUsageState::limitReached;
        }
    }
    return AccountUsageState::current;
}

std::optional<Date> DashboardPresentation::accountUsageChange(const AccountSummary& summary,
                                                              const std::optional<AccountContext>& context,
                                                              Date now) {
    const WorkAllowance* allowance = context ? latestAllowance(summary, context->nativeAccountID) : nullptr;
    if (!allowance)
        return std::nullopt;
    std::optional<Date> next;
    // Keeps the earliest moment strictly after now. For an observation at second 1000 and now at
    // 1010, 999 is dropped and 1060 is kept, unless a window resets sooner, say at 1030.
    const auto consider = [&](Date moment) {
        if (moment > now && (!next || moment < *next))
            next = moment;
    };
    consider(allowance->observedAt.advanced(earliestFreshAge));
    consider(allowance->observedAt.advanced(latestFreshAge));
    for (const WorkAllowanceWindow& window : allowance->windows)
        consider(window.resetsAt);
    return next;
}

} // namespace corvane
