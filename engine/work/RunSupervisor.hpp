#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// Supervision of a dispatched task: reconciles its last run with its chat. The chat must show
// exactly one turn that took up the assignment; the supervisor confirms it, holds the task at a
// usage limit, hands a failed turn to the owner and a completed one to TerminalTurnAcceptance.
// Nothing is ever sent from here, and a run whose turn cannot be identified waits for the owner.
class RunSupervisor {
public:
    RunSupervisor(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    // `task` is the task as the tick found it; every change after an await applies only to the
    // stored task while it still works on that run, is not being cancelled and is in a state the
    // change may leave.
    asio::awaitable<void> supervise(WorkItem task, ContinuationConfiguration configuration);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
