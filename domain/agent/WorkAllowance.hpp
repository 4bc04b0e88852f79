#pragma once

#include "domain/agent/WorkAllowanceWindow.hpp"
#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One observation of an agent account's usage allowance: the evidence the allowance gate judges
// before every dispatch.
struct WorkAllowance {
    Date observedAt;
    bool subscription = false;                // the plan was verified as a subscription plan
    std::vector<WorkAllowanceWindow> windows; // in the producer's order
    std::string source;                       // where the evidence came from
    std::optional<std::string> accountID{};
    std::optional<std::string> accountOrganizationID{};
    std::optional<std::string> accountPlan{};
    std::optional<bool> includedModelEligible{}; // the model in use draws on the included allowance

    // Whether a reported plan name is a subscription plan: "plus", "pro", "team", "business",
    // "enterprise", "edu" or "go" in any letter case, nothing trimmed.
    static bool isSubscriptionPlan(const std::optional<std::string>& plan);

    friend bool operator==(const WorkAllowance&, const WorkAllowance&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkAllowance, (),
                      (observedAt, subscription, windows, source, accountID, accountOrganizationID,
                       accountPlan, includedModelEligible))

} // namespace corvane
