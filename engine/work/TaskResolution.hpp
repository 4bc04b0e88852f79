#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// The owner's commands that cancel a task, settle a held run and approve a bounded test's next
// step. Run on the engine's strand after the command entry; each refuses with Refusal.
class TaskResolution {
public:
    TaskResolution(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> cancel(Uuid taskID);
    asio::awaitable<void> resolve(workQueueCommand::Resolve request);
    void approveNextDispatch(const workQueueCommand::ApproveNextDispatch& request);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
