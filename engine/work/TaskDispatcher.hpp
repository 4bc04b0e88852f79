#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "engine/work/DispatchContext.hpp"
#include "engine/work/WorkQueueCollaborators.hpp"
#include "engine/work/WorkQueueState.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

namespace corvane {

namespace asio = boost::asio;

// The attempt to start one queued or waiting task, as the tick offers it: chooses the chat (the
// task's own, or one the router picks, after the source chat verifiably stopped and a handoff was
// prepared), proves that chat is still the enrolled, idle one, judges the allowance and admits the
// dispatch on an account (DispatchAdmission), opens the chat and sends the assignment
// (DispatchSubmission). Never throws. False when nothing was sent (DispatchExits): every refusal
// makes the task wait with the refusal as its reason, a change met while it waited withdraws it
// silently, and a handoff it prepared that no run records is given up. True once a send was
// attempted and its outcome recorded.
class TaskDispatcher {
public:
    TaskDispatcher(WorkQueueState& state, const WorkQueueCollaborators& with)
        : state_(state)
        , with_(with) {}

    // `configuration` must outlive the await.
    asio::awaitable<bool> dispatch(WorkItem task, const ContinuationConfiguration& configuration);

private:
    asio::awaitable<void> route(DispatchContext& dispatch);
    asio::awaitable<void> checkHandoffSource(DispatchContext& dispatch, const WorkTarget& destination);
    // Why the task's own chat cannot take it now, before anything is awaited: it is no longer
    // enrolled, is of a surface the task is not approved for, or needs the desktop while it is
    // unavailable.
    std::optional<std::string_view> receivingChatRefusal(const WorkItem& task) const;
    asio::awaitable<void> checkReceivingChat(DispatchContext& dispatch);
    // With the queue observing only, the task waits instead of being sent; whether it does.
    asio::awaitable<bool> waitObserveOnly(DispatchContext& dispatch);

    WorkQueueState& state_;
    const WorkQueueCollaborators& with_;
};

} // namespace corvane
