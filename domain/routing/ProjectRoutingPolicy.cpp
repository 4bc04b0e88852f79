/*
 * Builds project policies and decides which accounts may take a project's work, trying three rules
 * in order and letting the first that applies settle the answer.
 */
#include "domain/routing/ProjectRoutingPolicy.hpp"

#include "domain/routing/AccountContext.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

ProjectRoutingPolicy ProjectRoutingPolicy::make(const Uuid& id, std::string name, std::string_view workspace,
                                                std::optional<std::string> organizationID,
                                                std::vector<Uuid> authorizedAccountIDs,
                                                const PathCanonicaliser& canonical) {
    // The workspace is made canonical here because targets are matched against it exactly.
    return ProjectRoutingPolicy{.id = id,
                                .name = std::move(name),
                                .workspace = canonical(workspace),
                                .organizationID = std::move(organizationID),
                                .authorizedAccountIDs = std::move(authorizedAccountIDs)};
}

bool ProjectRoutingPolicy::permits(const AccountContext& account) const {
    // A listed account passes whatever its organisation or scope, and an unlisted one fails even
    // if its organisation matches.
    if (!authorizedAccountIDs.empty())
        return std::ranges::find(authorizedAccountIDs, account.id) != authorizedAccountIDs.end();
    // This tests presence, not content: a present but empty organisation still selects this rule.
    if (organizationID)
        return account.organizationID == organizationID;
    return account.scope == AccountScope::personal;
}

} // namespace corvane
