#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/TaskRouting.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/work/WorkCheck.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "domain/work/WorkDispatchBounds.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "domain/work/WorkRun.hpp"
#include "domain/work/WorkState.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One approved task of the work queue. A new task is made from its id, title, instructions,
// thread, acceptance criteria, checks and GUI flag; it starts queued with the reason "Approved
// backlog item", no runs and every optional field absent.
struct WorkItem {
    static constexpr std::string_view approvedReason = "Approved backlog item";

    Uuid id;
    std::string title;
    std::string instructions;
    ConversationRef thread; // the enrolled chat the task is to run in
    std::vector<std::string> acceptanceCriteria;
    std::vector<WorkCheck> checks;
    bool requiresGUI = false;
    std::optional<std::vector<AgentExecutionSurface>> executionSurfaces{}; // the surfaces it was approved for
    WorkState state = WorkState::queued;
    std::string reason{approvedReason};
    std::optional<WorkCheckpoint> checkpoint{}; // the latest checkpoint accepted from the agent
    std::vector<WorkRun> runs{};                // oldest first
    std::optional<std::int64_t> totalRuns{};    // the dispatch count, when recorded explicitly
    std::int64_t noProgressFollowups = 0;
    bool cancelRequested = false; // released only once the owner confirms the run stopped
    std::optional<Date> retryAt{};
    std::optional<AgentTargetIdentity> identity{};
    std::optional<TaskRouting> routing{};
    std::optional<AgentProduct> product{};
    std::optional<std::vector<Uuid>> dataAccountIDs{}; // the accounts whose data the task's context carries
    std::optional<Uuid> projectID{};
    std::optional<bool> autoManaged{};
    std::optional<std::string> sourceKey{}; // the managed chat source the task was adopted from
    std::optional<WorkDispatchBounds> dispatchBounds{};
    std::optional<ConversationRef> originThread{}; // owned by the queue too while the task is not terminal
    std::optional<WorkRecoverySource> recoverySource{};

    // How often the task was dispatched: `totalRuns` when recorded, else the number of runs.
    std::int64_t dispatchCount() const { return totalRuns.value_or(static_cast<std::int64_t>(runs.size())); }

    // The identity's provider; else Codex.
    AgentProvider provider() const { return identity ? identity->provider : AgentProvider::codex; }

    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkItem, (),
                      (id, title, instructions, thread, acceptanceCriteria, checks, requiresGUI,
                       executionSurfaces, state, reason, checkpoint, runs, totalRuns, noProgressFollowups,
                       cancelRequested, retryAt, identity, routing, product, dataAccountIDs, projectID,
                       autoManaged, sourceKey, dispatchBounds, originThread, recoverySource))

namespace json {
// The generic record form, compiled once in WorkItem.cpp, but with the threads read as a work
// target's (`Codec<WorkTarget>`).
template <>
struct Codec<WorkItem> {
    static Json encode(const WorkItem& value, const Context& context);
    static WorkItem decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
