#pragma once

#include "domain/core/Uuid.hpp"
#include "engine/work/DispatchContext.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// The ends of a dispatch that sent nothing: the waiting exit every refusal reaches, and the late
// exit of a withdrawal. Both give up a handoff prepared in this dispatch that no run records, so
// that it never keeps the task from another destination, and answer false.
class DispatchExits {
public:
    DispatchExits(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    asio::awaitable<bool> waitingExit(DispatchContext& dispatch, std::exception_ptr error);
    asio::awaitable<bool> lateExit(DispatchContext& dispatch);
    // The task waits with the reason of its refused dispatch; a failed write becomes the issue.
    void waitAfterRefusal(const Uuid& taskID, const std::string& reason, bool startedWritable);
    // Gives up the dispatch's handoff unless a run records it.
    asio::awaitable<void> abandonUnusedHandoff(const DispatchContext& dispatch);

private:
    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
