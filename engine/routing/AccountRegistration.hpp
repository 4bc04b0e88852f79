#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

#include <cstddef>
#include <optional>

namespace corvane {

// The merge of one natively discovered account context into the routing state.
struct AccountRegistration {
    static constexpr std::size_t maximumResetSamples = 500;

    RoutingSnapshot state;   // the state with the context registered and observed
    Uuid accountID;          // the id the context is stored under
    bool needsStore = false; // more changed than the verification time and the observation

    // Registers `context` in a copy of `current` at `now`:
    // - a stored context with the same binding keeps the user's settings (id, name, enabled,
    //   priority, budget, surfaces, usage navigation, concurrency, transport fingerprints, and the
    //   scope unless the new one is verified);
    // - a context of a verified account already stored through other contexts takes the
    //   strictest budget of those, so discovery never relaxes the siblings' policy;
    // - the context is verified now, replaces the stored one with its id or joins at the end;
    // - a window of the account's previous allowance that has reset since (the new allowance has
    //   a later reset for its name) adds one reset sample per account, pool key and reset time,
    //   at most `maximumResetSamples` kept, the oldest dropped;
    // - the account's observation becomes one with `allowance`, `capability` and `now`.
    static AccountRegistration make(const RoutingSnapshot& current, AccountContext context,
                                    const std::optional<WorkAllowance>& allowance,
                                    const AgentCapability& capability, Date now);
};

// Replaces the observations of the account in `state` by one with these values.
void replaceObservation(RoutingSnapshot& state, const Uuid& accountID,
                        const std::optional<WorkAllowance>& allowance, const AgentCapability& capability,
                        Date now);

} // namespace corvane
