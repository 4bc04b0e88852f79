#pragma once

#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// The commands that enrol, release and GUI-qualify the chats the queue may send work to. Run on
// the engine's strand after the command entry; each refuses with Refusal.
class EnrollmentCommands {
public:
    EnrollmentCommands(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<void> enroll(workQueueCommand::Enroll request, ContinuationConfiguration configuration);
    void removeTarget(const ConversationRef& thread);
    void qualifyGUI(const ConversationRef& thread, bool enabled);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
