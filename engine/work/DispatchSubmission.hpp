#pragma once

#include "engine/work/DispatchContext.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>

namespace corvane {

namespace asio = boost::asio;

// The end of a dispatch: opening the admitted chat, the attempt cap, the run journaled before
// anything is sent, the last look at a handoff's source, the send, and what its outcome does to
// the task and the handoff. Nothing is ever sent twice: an outcome that is not proven is left to
// the user.
class DispatchSubmission {
public:
    DispatchSubmission(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    // Opens the chat (with the collaborators' prepare) and requires it exactly as admitted.
    asio::awaitable<void> openDestination(DispatchContext& dispatch);
    void checkAttemptCap(const DispatchContext& dispatch) const;
    // Journals the run with its delivery under way, sends the assignment and records what the send
    // did; true once a send was attempted.
    asio::awaitable<bool> submit(DispatchContext& dispatch);

private:
    asio::awaitable<void> recheckHandoffSource(const DispatchContext& dispatch);
    // Records what the send did (`sendError` empty when it returned) and answers true; a failure
    // to record it is thrown.
    asio::awaitable<bool> recordOutcome(const DispatchContext& dispatch, std::exception_ptr sendError);

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
