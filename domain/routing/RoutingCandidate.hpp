#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/routing/AccountContext.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

// One pairing of an account with a target chat offered to the router, with the account's latest
// evidence. Candidates live only for one decision.
struct RoutingCandidate {
    AccountContext account; // pays for the work
    WorkTarget target;      // receives the work
    std::optional<WorkAllowance> allowance{};
    AgentCapability capability;
    std::int64_t fit = 0; // capability fit supplied by the caller; higher is better

    // The earliest reset among the allowance's windows; none without allowance or windows (an
    // eligible candidate always has one).
    std::optional<Date> earliestReset() const;
};

} // namespace corvane
