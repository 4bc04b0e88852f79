// The ends of a dispatch that sent nothing: the waiting exit every refusal reaches, and the late
// exit of a withdrawal. Both give up a handoff prepared in this dispatch that no run records, so
// that it never keeps the task from another destination.

#include "domain/routing/AccountAdmissionFailure.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"

#include <algorithm>
#include <string>

namespace corvane {
namespace {

bool isCapacityRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountAdmissionFailure& failure) {
        return failure.kind() == AccountAdmissionFailure::Kind::capacity;
    } catch (...) {
        return false;
    }
}

} // namespace

asio::awaitable<void> WorkQueueEngine::abandonUnusedHandoff(const DispatchContext& dispatch) {
    if (!dispatch.handoff || !routing_)
        co_return;
    const HandoffRecord& handoff = *dispatch.handoff;
    if (std::ranges::any_of(store_.value().items, [&](const WorkItem& task) {
            return dispatchRules::recordsHandoff(task, handoff);
        }))
        co_return;
    co_await routing_->handoff(handoff.id, HandoffPhase::abandoned, std::nullopt);
}

asio::awaitable<bool> WorkQueueEngine::waitingExit(DispatchContext& dispatch, std::exception_ptr error) {
    try {
        co_await abandonUnusedHandoff(dispatch);
    } catch (...) {
        // The task still waits for the reason that ended its dispatch.
    }
    if (routing_ && isCapacityRefusal(error)) {
        try {
            co_await routing_->record(RoutingMetricEvent::Kind::capacityWaitBegan, dispatch.task.id);
        } catch (...) {
            // A missing metric does not keep the task from waiting.
        }
    }
    waitAfterRefusal(dispatch.task.id, describeDispatchFailure(error), dispatch.startedWritable);
    co_return false;
}

void WorkQueueEngine::waitAfterRefusal(const Uuid& taskID, const std::string& reason, bool startedWritable) {
    try {
        // A write of this dispatch that stopped the queue leaves the task one more try to show
        // why it waits; a queue stopped before never writes again.
        if (startedWritable)
            store_.markWaitingAfterRefusal(taskID, reason);
        else
            store_.markWaiting(taskID, reason);
    } catch (...) {
        store_.setIssue(journalStart::describeCurrentError());
    }
}

asio::awaitable<bool> WorkQueueEngine::lateExit(DispatchContext& dispatch) {
    std::exception_ptr failure;
    try {
        co_await abandonUnusedHandoff(dispatch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return co_await waitingExit(dispatch, failure);
    co_return false;
}

} // namespace corvane
