#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountObservation.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One way of reaching a summarised account: one execution surface on one agent data folder, with
// the context used for it now, the contexts used for it before, and the current context's latest
// observation and transport fingerprint.
struct ExecutionConnection {
    std::string id; // "<summary id>:<cli|desktop>:<data root>"
    AgentExecutionSurface surface{};
    Uuid currentContextID;
    std::vector<Uuid> historicalContextIDs{}; // ascending by UUID text
    std::optional<AccountObservation> observation{};
    std::optional<std::string> fingerprint{};

    // The connections of one summary's contexts (in group order), sorted by id. A Codex context
    // offers each of its surfaces, any other context its connection surface. Contexts offering one
    // surface on one data root form one connection; the current one is reached through that
    // surface, else the most recently verified, else the one with the smallest UUID text.
    static std::vector<ExecutionConnection> of(std::string_view summaryID,
                                               std::span<const AccountContext> contexts,
                                               std::span<const AccountObservation> observations);

    friend bool operator==(const ExecutionConnection&, const ExecutionConnection&) = default;
};
BOOST_DESCRIBE_STRUCT(ExecutionConnection, (),
                      (id, surface, currentContextID, historicalContextIDs, observation, fingerprint))

} // namespace corvane
