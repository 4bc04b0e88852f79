#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the group "Connection details" lists: the routing issue, then one group per Codex account
// summary with one row per desktop connection whose current account context is registered.
// Derived from the routing snapshot on every read; pure.
struct ConnectionDetails {
    static constexpr std::string_view namesDisagreeNote =
        "Connection labels differ. Verified account and billing identity determine this grouping.";

    struct Row {
        std::string id; // the connection's id
        AccountContext account;
        AgentExecutionSurface surface = AgentExecutionSurface::desktop;
        // "2 earlier connection records retained for history and existing permissions.", when
        // the connection had earlier contexts.
        std::optional<std::string> history{};
        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Group {
        std::string id; // the summary's id
        std::string name;
        bool namesDisagree = false;
        std::vector<Row> rows{};
        friend bool operator==(const Group&, const Group&) = default;
    };

    std::optional<std::string> issue{};
    std::vector<Group> groups{};

    static ConnectionDetails make(const RoutingSnapshot& routing);
    // The snapshot's routing part, or the empty routing snapshot when there is none.
    static RoutingSnapshot routing(const std::optional<WorkerSnapshot>& snapshot);

    friend bool operator==(const ConnectionDetails&, const ConnectionDetails&) = default;
};

} // namespace corvane
