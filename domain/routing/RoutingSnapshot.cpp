/*
 * Derives account summaries and shared allowance pools from the snapshot's own lists and gives the
 * snapshot its JSON form through the generic record codec. Both derivations leave the snapshot
 * unchanged and compute their result anew on each call.
 */
#include "domain/routing/RoutingSnapshot.hpp"

#include "domain/json/Codec.hpp"

#include <algorithm>
#include <map>

namespace corvane {

std::vector<AccountSummary> RoutingSnapshot::summaries(const text::NameCollation& collation) const {
    return AccountSummary::make(accounts, observations, collation);
}

std::vector<ObservedAllowancePool> RoutingSnapshot::sharedPools() const {
    // Pool keys hold NUL separators; std::string keeps them, and the map's byte order sorts NUL
    // before every other character, so pools come by vendor, billing scope, then window name.
    std::map<std::string, ObservedAllowancePool> pools;
    for (const AccountObservation& observation : observations) {
        const auto account = std::ranges::find(accounts, observation.accountID, &AccountContext::id);
        // An observation whose account is no longer listed has no pool key, and one without an
        // allowance has no windows to offer.
        if (account == accounts.end() || !observation.allowance)
            continue;
        const WorkAllowance& allowance = *observation.allowance;
        for (const WorkAllowanceWindow& window : allowance.windows) {
            // Accounts that yield the same key share one pool, so their observations compete for
            // it below.
            std::string key = account->poolKey(window.name);
            const auto found = pools.find(key);
            // With a pool observed at 100, evidence from 100 or 90 is skipped and evidence from
            // 101 replaces it.
            if (found != pools.end() && found->second.observedAt >= allowance.observedAt)
                continue;
            // Built before the next statement moves the key away.
            ObservedAllowancePool pool{key, window.label(), window.usedPercent, window.resetsAt,
                                       allowance.observedAt};
            pools.insert_or_assign(std::move(key), std::move(pool));
        }
    }
    std::vector<ObservedAllowancePool> result;
    result.reserve(pools.size());
    for (auto& [key, pool] : pools)
        result.push_back(std::move(pool));
    return result;
}

namespace json {

Json Codec<RoutingSnapshot>::encode(const RoutingSnapshot& value, const Context& context) {
    return RecordCodec<RoutingSnapshot>::encode(value, context);
}

RoutingSnapshot Codec<RoutingSnapshot>::decode(const Json& value, const Context& context) {
    return RecordCodec<RoutingSnapshot>::decode(value, context);
}

} // namespace json

} // namespace corvane
