#pragma once

#include "domain/json/JsonFwd.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountObservation.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/routing/AllowanceResetSample.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/ManagedChatRecord.hpp"
#include "domain/routing/NativeTransportQualification.hpp"
#include "domain/routing/ObservedAllowancePool.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingConfiguration.hpp"
#include "domain/routing/RoutingEvaluation.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/text/collation/NameCollation.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The whole state of account routing as one value, kept and journaled by the routing engine and
// handed out as copies. A default-made snapshot is the empty one: every list empty, every
// optional absent and the default configuration.
struct RoutingSnapshot {
    std::optional<std::int64_t> accountPolicyVersion{};            // 1 once the account-policy migration ran
    std::optional<std::vector<AccountSummary>> accountSummaries{}; // filled in handed-out copies
    RoutingConfiguration configuration{};
    std::vector<AccountContext> accounts{};
    std::vector<ProjectRoutingPolicy> projects{};
    std::vector<AccountObservation> observations{}; // the latest per account
    std::vector<RouteDecision> decisions{};         // in the order recorded
    std::vector<HandoffRecord> handoffs{};          // in the order prepared
    std::optional<std::string> issue{};
    std::optional<std::vector<RoutingMetricEvent>> events{}; // absent counts as empty
    std::optional<std::vector<NativeTransportQualification>> qualifications{};
    std::optional<std::vector<AllowanceResetSample>> resetSamples{};
    std::optional<RoutingEvaluation> evaluation{}; // computed for handed-out copies
    std::optional<std::vector<ManagedChatRecord>> managedChats{};

    // The account summaries of `accounts` and `observations`, ordered by name under `collation`.
    std::vector<AccountSummary>
    summaries(const text::NameCollation& collation = text::NameCollation::user()) const;

    // The newest evidence per allowance pool key, sorted by key. Observations are matched to the
    // first account with their id; for each window a pool is replaced only by a strictly newer
    // observation, so ties keep the earlier observation and, within one, the first window.
    std::vector<ObservedAllowancePool> sharedPools() const;

    friend bool operator==(const RoutingSnapshot&, const RoutingSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(RoutingSnapshot, (),
                      (accountPolicyVersion, accountSummaries, configuration, accounts, projects,
                       observations, decisions, handoffs, issue, events, qualifications, resetSamples,
                       evaluation, managedChats))

namespace json {
// The generic record form, compiled once in RoutingSnapshot.cpp.
template <>
struct Codec<RoutingSnapshot> {
    static Json encode(const RoutingSnapshot& value, const Context& context);
    static RoutingSnapshot decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
