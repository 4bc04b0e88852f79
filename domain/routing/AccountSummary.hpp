#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountObservation.hpp"
#include "domain/routing/ExecutionConnection.hpp"
#include "domain/text/collation/NameCollation.hpp"

#include <boost/describe/class.hpp>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// One verified account across all the local contexts that reach it, or one unverified context on
// its own, as the windows show it: one name, one budget, the disagreements between the merged
// contexts and the ways of reaching the account.
struct AccountSummary {
    std::string id; // the verified identity's key, or "unverified:" + the context's UUID text
    std::string name;
    AgentProduct product{}; // of the primary context, the one with the smallest UUID text
    bool verified = false;
    std::vector<Uuid> contextIDs{}; // ascending by UUID text
    AccountBudget budget{};         // the primary context's
    bool policyConflict = false;    // some merged context has another budget
    bool namesDisagree = false;     // the merged contexts carry two or more different names
    std::vector<ExecutionConnection> connections{};

    // One summary per verified identity, and one per unverified context, ordered by name as a file
    // browser lists names under `collation`, and by id where names are equal. A group's name is
    // its one distinct trimmed name; with none or several it is the product's label and
    // " · Work account" for an organisation, " · Personal" otherwise.
    static std::vector<AccountSummary>
    make(std::span<const AccountContext> accounts, std::span<const AccountObservation> observations,
         const text::NameCollation& collation = text::NameCollation::user());

    friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};
BOOST_DESCRIBE_STRUCT(AccountSummary, (),
                      (id, name, product, verified, contextIDs, budget, policyConflict, namesDisagree,
                       connections))

} // namespace corvane
