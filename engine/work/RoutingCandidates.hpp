#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/routing/RoutingCandidate.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "engine/work/DispatchContext.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

// The destinations a routed task may go to, as the account router is offered them: every enrolled
// target that may take the task's next send, in the order of the enrolled targets, with its
// account, allowance and readiness, or with the reason it cannot take the task.
class RoutingCandidates {
public:
    RoutingCandidates(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<std::vector<RoutingCandidate>> collect(const WorkItem& task,
                                                           const ContinuationConfiguration& configuration);

private:
    asio::awaitable<std::optional<RoutingCandidate>>
    candidate(const WorkItem& task, const WorkTarget& target, const ContinuationConfiguration& configuration);

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
