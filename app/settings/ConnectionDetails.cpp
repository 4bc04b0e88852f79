/*
 * Flattens a routing snapshot into the groups and rows to display. Account summaries are filtered
 * by product, their connections by surface, and each connection left is joined to its account
 * context by id. The result holds copies, so it does not depend on the snapshot's lifetime.
 */
#include "app/settings/ConnectionDetails.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>

namespace corvane {

ConnectionDetails ConnectionDetails::make(const RoutingSnapshot& routing) {
    ConnectionDetails details{routing.issue, {}};
    for (const AccountSummary& summary : routing.summaries()) {
        if (summary.product != AgentProduct::codex)
            continue;
        Group group{summary.id, summary.name, summary.namesDisagree, {}};
        for (const ExecutionConnection& connection : summary.connections) {
            if (connection.surface != AgentExecutionSurface::desktop)
                continue;
            const auto account = std::ranges::find_if(routing.accounts, [&](const AccountContext& each) {
                return each.id == connection.currentContextID;
            });
            // A connection whose current context is not among the registered accounts gets no row.
            if (account == routing.accounts.end())
                continue;
            Row row{connection.id, *account, connection.surface, std::nullopt};
            if (!connection.historicalContextIDs.empty())
                row.history =
                    text::decimal(static_cast<std::int64_t>(connection.historicalContextIDs.size())) +
                    " earlier connection records retained for history and existing permissions.";
            group.rows.push_back(std::move(row));
        }
        // The group is added even when no connection gave a row, so an account without desktop
        // connections still appears by name.
        details.groups.push_back(std::move(group));
    }
    return details;
}

// Both the snapshot and its routing part may be absent; either way the caller gets an empty value
// it can pass to make.
RoutingSnapshot ConnectionDetails::routing(const std::optional<WorkerSnapshot>& snapshot) {
    if (snapshot && snapshot->routing)
        return *snapshot->routing;
    return RoutingSnapshot{};
}

} // namespace corvane
