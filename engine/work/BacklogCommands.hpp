#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// The commands that approve a task into the backlog, edit an unstarted one, and order them. Run
// on the engine's strand after the command entry; each refuses with Refusal.
class BacklogCommands {
public:
    BacklogCommands(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    // Approves the task into the backlog, or replaces an unstarted one with the same id.
    asio::awaitable<void> put(WorkItem item, ContinuationConfiguration configuration);
    // Moves the task before another one, or to the end.
    void move(const workQueueCommand::Move& request);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
