// The ends of a dispatch that sent nothing: the waiting exit every refusal reaches, and the late
// exit of a withdrawal. Both give up a handoff prepared in this dispatch that no run records, so
// that it never keeps the task from another destination.

#include "engine/work/DispatchExits.hpp"

#include "domain/routing/AccountAdmissionFailure.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"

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

asio::awaitable<void> DispatchExits::abandonUnusedHandoff(const DispatchContext& dispatch) {
    if (!dispatch.handoff || !with_.routing)
        co_return;
    const HandoffRecord& handoff = *dispatch.handoff;
    if (std::ranges::any_of(state_.store.value().items, [&](const WorkItem& task) {
            return dispatchRules::recordsHandoff(task, handoff);
        }))
        co_return;
    co_await with_.routing->handoff(handoff.id, HandoffPhase::abandoned, std::nullopt);
}

asio::awaitable<bool> DispatchExits::waitingExit(DispatchContext& dispatch, std::exception_ptr error) {
    try {
        co_await abandonUnusedHandoff(dispatch);
    } catch (...) {
        // The task still waits for the reason that ended its dispatch.
    }
    if (with_.routing && isCapacityRefusal(error)) {
        try {
            co_await with_.routing->record(RoutingMetricEvent::Kind::capacityWaitBegan, dispatch.task.id);
        } catch (...) {
            // A missing metric does not keep the task from waiting.
        }
    }
    waitAfterRefusal(dispatch.task.id, describeDispatchFailure(error), dispatch.startedWritable);
    co_return false;
}

void DispatchExits::waitAfterRefusal(const Uuid& taskID, const std::string& reason, bool startedWritable) {
    try {
        // A write of this dispatch that stopped the queue leaves the task one more try to show
        // why it waits; a queue stopped before never writes again.
        if (startedWritable)
            state_.store.markWaitingAfterRefusal(taskID, reason);
        else
            state_.store.markWaiting(taskID, reason);
    } catch (...) {
        state_.store.setIssue(journalStart::describeCurrentError());
    }
}

asio::awaitable<bool> DispatchExits::lateExit(DispatchContext& dispatch) {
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
