/*
 * Judges whether one stored account may take work now, as a chain of checks in which the first
 * failure throws. The account is found by id, its verification time is held against the clock, its
 * budget is compared with those of contexts sharing the verified account, and the budget is
 * applied to the fresh allowance. Nothing in the state is changed; the caller stores the returned
 * capability and time.
 */
#include "engine/routing/AccountAdmission.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/routing/AccountAdmissionFailure.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace corvane {

AccountAdmission AccountAdmission::make(const RoutingSnapshot& state, const Uuid& accountID,
                                        const WorkAllowance& fresh, const Clock& clock) {
    const auto stored = std::ranges::find(state.accounts, accountID, &AccountContext::id);
    if (stored == state.accounts.end() || !stored->enabled)
        throw Refusal::unavailable("Account identity is unresolved or disabled");
    const AccountContext& account = *stored;

    // Each side of the age bound reads the clock on its own, so a clock that moves between the
    // readings cannot let a stale or future verification through.
    const auto verifiedRecently = [&]() -> std::optional<Date> {
        if (account.scope == AccountScope::unclassified || !account.identityVerifiedAt || account.issue)
            return std::nullopt;
        // With the bounds of 1 and 60 seconds, a verification at second 100 passes for readings
        // from 99 to 160, both ends included.
        if (clock.now().secondsSince(*account.identityVerifiedAt) < -verificationSkewSeconds)
            return std::nullopt;
        const Date later = clock.now();
        if (later.secondsSince(*account.identityVerifiedAt) > verificationMaximumAgeSeconds)
            return std::nullopt;
        return later;
    };
    // The second clock reading becomes both the time the budget is judged at and the admission
    // time handed back.
    const std::optional<Date> at = verifiedRecently();
    if (!at)
        throw Refusal::unavailable("Account identity needs verification");

    const bool siblingsAgree = std::ranges::all_of(state.accounts, [&](const AccountContext& other) {
        return !other.sharesVerifiedAccount(account) || other.budget == account.budget;
    });
    if (!siblingsAgree)
        throw Refusal::unavailable("Account allowance policies disagree; review the saved account policy");

    const std::optional<WorkAllowance> evidence = fresh;
    if (const std::optional<std::string> reason = account.budget.waitingReason(evidence, account, *at))
        throw AccountAdmissionFailure::refusing(*reason, evidence, account.budget);

    // A missing observation does not refuse the account; it yields a capability marked
    // unqualified.
    const auto observation = std::ranges::find(state.observations, accountID, &AccountObservation::accountID);
    AgentCapability capability = observation != state.observations.end()
                                     ? observation->capability
                                     : AgentCapability{false, "Verify the execution connection"};
    return AccountAdmission{.capability = std::move(capability), .at = *at};
}

} // namespace corvane
