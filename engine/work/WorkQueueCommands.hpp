#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

// The one entry of the queue's commands: refuses every command while the queue is held or
// stopped, otherwise raises the generation (also when the command's own checks then refuse it)
// and hands the command to the part that carries it out. Carries out the configuration command
// itself. Runs on the engine's strand.
class WorkQueueCommands {
public:
    WorkQueueCommands(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> run(WorkQueueCommand command, ContinuationConfiguration configuration);

private:
    asio::awaitable<void> configure(WorkQueueConfiguration request);

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
