#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/PathCanonicaliser.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/RoutingStrategy.hpp"
#include "domain/work/WorkCheck.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AccountContext;

// One routing project: the workspace its tasks run in, which accounts may share its work, and
// optionally its own strategy, preferred product and automatic work settings. A decoded policy
// keeps its workspace exactly as stored; `make` is how new policies are built.
struct ProjectRoutingPolicy {
    Uuid id;
    std::string name;
    std::string workspace; // a target must have exactly this workspace
    std::optional<std::string> organizationID{};
    std::vector<Uuid> authorizedAccountIDs{}; // when not empty, the only sharing rule
    bool autoManageChats = false;
    std::optional<RoutingStrategy> strategy{}; // overrides the configuration's
    std::optional<AgentProduct> preferredProduct{};
    std::optional<std::vector<std::string>> automaticAcceptance{};
    std::optional<std::vector<std::string>> automaticChecks{};
    std::optional<WorkCheck::Kind> automaticCheckKind{};
    std::optional<bool> automaticRequiresGUI{};

    // A new policy with the defaults above; the workspace is made canonical (which changes only a
    // path beginning with "/").
    static ProjectRoutingPolicy make(const Uuid& id, std::string name, std::string_view workspace,
                                     std::optional<std::string> organizationID,
                                     std::vector<Uuid> authorizedAccountIDs,
                                     const PathCanonicaliser& canonical);

    // Whether the account may take this project's work: when accounts are listed, exactly the
    // listed ones; else, with an organisation, accounts of that organisation; else personal
    // accounts.
    bool permits(const AccountContext& account) const;

    friend bool operator==(const ProjectRoutingPolicy&, const ProjectRoutingPolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(ProjectRoutingPolicy, (),
                      (id, name, workspace, organizationID, authorizedAccountIDs, autoManageChats, strategy,
                       preferredProduct, automaticAcceptance, automaticChecks, automaticCheckKind,
                       automaticRequiresGUI))

} // namespace corvane
