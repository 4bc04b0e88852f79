#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>

namespace corvane {

// The latest evidence for one account context: its allowance (absent when none could be read)
// and whether its transport is qualified.
struct AccountObservation {
    Uuid accountID; // the observed AccountContext
    std::optional<WorkAllowance> allowance{};
    AgentCapability capability;
    Date observedAt;

    friend bool operator==(const AccountObservation&, const AccountObservation&) = default;
};
BOOST_DESCRIBE_STRUCT(AccountObservation, (), (accountID, allowance, capability, observedAt))

} // namespace corvane
