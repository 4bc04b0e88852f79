#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

namespace corvane {

// The admission of one stored account for work now, judged from an allowance just read from the
// agent's own usage service.
struct AccountAdmission {
    static constexpr double verificationMaximumAgeSeconds = 60;
    static constexpr double verificationSkewSeconds = 1; // how far ahead a verification time may lie

    AgentCapability capability; // the one the account's new observation keeps
    Date at;                    // when it was admitted

    // Admits the enabled account `accountID` of `state`, or refuses:
    // - "Account identity is unresolved or disabled" (Refusal unavailable) for an
    //   unknown or disabled account;
    // - "Account identity needs verification" (unavailable) for an unclassified scope, an issue,
    //   or a verification time more than a minute old or more than a second ahead; the clock is
    //   read once for each side of that bound;
    // - "Account allowance policies disagree; review the saved account policy" (unavailable) when a
    //   context of the same verified account has another budget;
    // - the budget's waiting reason as AccountAdmissionFailure, `capacity` when a window of
    //   `fresh` is used up or at a matching cap, else `unavailable`.
    // The capability is the one of the account's current observation, or an unqualified one asking
    // to verify the execution connection.
    static AccountAdmission make(const RoutingSnapshot& state, const Uuid& accountID,
                                 const WorkAllowance& fresh, const Clock& clock);
};

} // namespace corvane
