// The owner's commands that cancel a task, settle a held run and approve a bounded test's next
// step.

#include "engine/work/TaskResolution.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr std::string_view cancelledByOwner = "Cancelled by owner";
constexpr std::string_view cancelAwaitsStop =
    "Cancellation requested; confirm the desktop run stopped before releasing ownership";
constexpr std::string_view resolveRefused = "Check that the held desktop run stopped before resolving it";
constexpr std::string_view requeuedAfterStop =
    "Owner confirmed the previous run stopped; a new attempt may start";
constexpr std::string_view cancelledAfterStop = "Owner confirmed the run stopped and cancelled the task";
constexpr std::string_view phaseRefused = "The bounded phase changed, closed or has no confirmed stop";
constexpr std::string_view nextPhaseApproved =
    "Next bounded desktop dispatch approved; native checks still apply";

// Whether the task's last run holds its chat: its send is under way, accepted, taken up or of
// unknown outcome.
bool holdsRun(const WorkItem& task) {
    return !task.runs.empty() && isHandedOver(task.runs.back().delivery.state);
}

std::optional<Uuid> lastRunID(const WorkItem& task) {
    return task.runs.empty() ? std::nullopt : std::optional(task.runs.back().id);
}

// Whether the owner may settle the task: it is held for review and its last send is not under
// way.
bool isResolvable(const WorkItem* task) {
    return task && task->state == WorkState::needsReview &&
           (task->runs.empty() || task->runs.back().delivery.state != ContinuationState::dispatching);
}

// Whether the task's bounded test may go on to its next step: open and unexpired, the task
// stopped and not being cancelled, every approved step sent and one left, and the last step's
// run finished, taken up by a turn and left a checkpoint.
bool admitsNextPhase(const WorkItem* task, const workQueueCommand::ApproveNextDispatch& request, Date now) {
    if (!task || !task->dispatchBounds)
        return false;
    const WorkDispatchBounds& bounds = *task->dispatchBounds;
    if (bounds.id != request.boundsID || bounds.closedReason || !(bounds.expiresAt > now))
        return false;
    if (task->cancelRequested || (task->state != WorkState::queued && task->state != WorkState::waiting))
        return false;
    const auto runs = static_cast<std::int64_t>(task->runs.size());
    if (runs != bounds.approvedDispatches || runs >= static_cast<std::int64_t>(bounds.targets.size()))
        return false;
    if (task->runs.empty())
        return false;
    const WorkRun& last = task->runs.back();
    return last.id == request.completedRunID && last.finishedAt &&
           last.delivery.state == ContinuationState::resumed && last.delivery.observedTurn &&
           task->checkpoint.has_value();
}

} // namespace

asio::awaitable<void> TaskResolution::cancel(Uuid taskID) {
    const WorkItem* task = state_.store.item(taskID);
    if (!task || isTerminal(task->state))
        co_return;
    if (with_.routing)
        co_await with_.routing->record(RoutingMetricEvent::Kind::manualIntervention, taskID);
    // Decided on the task as stored now: a send may have started, or the task finished, while
    // the metric was recorded.
    const WorkItem* stored = state_.store.item(taskID);
    if (!stored || isTerminal(stored->state))
        co_return;
    const bool held = holdsRun(*stored);
    state_.store.update(taskID, [&](WorkItem& item) {
        item.cancelRequested = true;
        item.state = held ? WorkState::needsReview : WorkState::cancelled;
        item.reason = std::string(held ? cancelAwaitsStop : cancelledByOwner);
    });
}

asio::awaitable<void> TaskResolution::resolve(workQueueCommand::Resolve request) {
    const WorkItem* task = state_.store.item(request.id);
    if (!request.stopped || !isResolvable(task))
        throw Refusal::invalid(std::string(resolveRefused));
    const ConversationRef thread = task->thread;
    const std::optional<Uuid> confirmedRun = lastRunID(*task);
    if (const std::optional<NativeSessionReference> session = thread.nativeSession();
        with_.native && confirmedRun && session)
        co_await with_.native->confirmStopped(*session, *confirmedRun);
    if (with_.routing)
        co_await with_.routing->record(RoutingMetricEvent::Kind::manualIntervention, request.id);
    // The confirmation holds only for the run it was asked about, and only while the task is
    // still held: a run reconciled or released meanwhile must not be sent again.
    const WorkItem* stored = state_.store.item(request.id);
    if (!isResolvable(stored) || lastRunID(*stored) != confirmedRun)
        throw Refusal::invalid(std::string(resolveRefused));
    state_.store.update(request.id, [&](WorkItem& item) {
        item.state = request.retry ? WorkState::queued : WorkState::cancelled;
        item.reason = std::string(request.retry ? requeuedAfterStop : cancelledAfterStop);
        item.retryAt.reset();
        item.noProgressFollowups = 0;
        item.cancelRequested = false;
        if (!item.runs.empty())
            item.runs.back().delivery.state = ContinuationState::cancelled;
    });
}

void TaskResolution::approveNextDispatch(const workQueueCommand::ApproveNextDispatch& request) {
    if (!admitsNextPhase(state_.store.item(request.taskID), request, with_.now()))
        throw Refusal::invalid(std::string(phaseRefused));
    state_.store.update(request.taskID, [](WorkItem& item) {
        if (item.dispatchBounds)
            ++item.dispatchBounds->approvedDispatches;
        item.reason = std::string(nextPhaseApproved);
    });
}

} // namespace corvane
