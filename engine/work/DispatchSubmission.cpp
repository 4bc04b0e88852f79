// The end of a dispatch: opening the admitted chat, the attempt cap, the run journaled before
// anything is sent, the last look at a handoff's source, the send, and what its outcome does to
// the task and the handoff. Nothing is ever sent twice: an outcome that is not proven is left to
// the user.

#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "engine/continuation/CodexDelivery.hpp"
#include "engine/continuation/DeliveryFailure.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/AssignmentPrompt.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/DispatchRecords.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/RandomIdSource.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr std::size_t attemptCap = 100;
constexpr std::string_view attemptCapReached = "Task reached 100 attempts; review its scope";
constexpr std::string_view changedWhileOpening =
    "Chat or workspace changed while opening; rechecking before starting";
constexpr std::string_view usageExpired = "Usage expired during native handoff checks; refresh usage";
constexpr std::string_view sourceEnrollmentChanged = "Source enrollment changed during handoff";
constexpr std::string_view sourceTurnChanged = "Source turn changed before handoff submission";
constexpr std::string_view sourceStopChanged = "Source stop changed before handoff submission";
constexpr std::string_view taskStatusPrefix = "Task: ";

// How far the allowance evidence may lie behind, or ahead of, the moment of the send.
constexpr double oldestAllowanceSeconds = 60.0;
constexpr double newestAllowanceSeconds = -1.0;

} // namespace

asio::awaitable<void> WorkQueueEngine::openDestination(DispatchContext& dispatch) {
    recheck(dispatch);
    co_await prepare_(dispatch.task.thread, dispatch.configuration);
    recheck(dispatch);
    const CodexWorkState opened = co_await chats_.observe(dispatch.task.thread, dispatch.configuration);
    // The chat must be exactly as admitted: anything new in it may be work the admission never saw.
    if (opened != dispatch.workState ||
        exclusivityIssue(dispatch.target, dispatch.task.id, dispatch.task.requiresGUI))
        refuseDispatch(changedWhileOpening);
}

void WorkQueueEngine::checkAttemptCap(const DispatchContext& dispatch) const {
    if (dispatch.task.runs.size() >= attemptCap)
        refuseDispatch(attemptCapReached);
}

asio::awaitable<bool> WorkQueueEngine::submit(DispatchContext& dispatch) {
    const WorkItem& task = dispatch.task;
    if (routing_)
        co_await routing_->record(RoutingMetricEvent::Kind::capacityWaitEnded, task.id);
    recheck(dispatch);

    const Uuid runID = platform::randomUuid();
    dispatch.runID = runID;
    dispatch.message = AssignmentPrompt(reporter_, store_.journal().path().parent_path())
                           .text(task, dispatch.target, runID, dispatch.destinationAccountID);
    const Date scheduled = now_();
    const ContinuationAction action{.id = platform::randomUuid(),
                                    .thread = task.thread,
                                    .name = std::nullopt,
                                    .message = dispatch.message,
                                    .failureID = std::nullopt,
                                    .due = scheduled,
                                    .date = scheduled,
                                    .state = ContinuationState::pending,
                                    .reason = "Scheduled"};
    dispatch.delivery = CodexDelivery::intent(action, dispatch.workState.thread, now_(), runID);

    if (dispatch.handoff && routing_)
        co_await routing_->handoff(dispatch.handoff->id, HandoffPhase::submitting, runID);
    recheck(dispatch);
    if (dispatch.target.executionSurface() == AgentExecutionSurface::desktop && !interactive_)
        throw DispatchWithdrawal{};
    if (dispatch.handoff)
        co_await recheckHandoffSource(dispatch);
    recheck(dispatch);
    admitBoundedDispatch(store_, dispatch.offered, dispatch.target, interactive_, now_());
    if (now_().secondsSince(dispatch.allowance.observedAt) < newestAllowanceSeconds ||
        now_().secondsSince(dispatch.allowance.observedAt) > oldestAllowanceSeconds)
        refuseDispatch(usageExpired);

    const dispatchRecords::SubmissionIntent intent{
        .thread = task.thread,
        .accountID = dispatch.destinationAccountID,
        .identity = task.identity,
        .destination = dispatch.target,
        .runID = runID,
        .delivery = dispatch.delivery,
        .handoffID = dispatch.handoff ? std::optional(dispatch.handoff->id) : std::nullopt};
    store_.save(
        [&](WorkQueueSnapshot& queue) { dispatchRecords::recordSubmissionIntent(queue, task, intent); });

    std::exception_ptr sendError;
    try {
        co_await chats_.deliver(task.thread, dispatch.message, dispatch.configuration);
    } catch (...) {
        sendError = std::current_exception();
    }
    co_return co_await recordOutcome(dispatch, sendError);
}

asio::awaitable<void> WorkQueueEngine::recheckHandoffSource(const DispatchContext& dispatch) {
    const HandoffRecord& handoff = *dispatch.handoff;
    const WorkTarget* enrolled = dispatchRules::enrolledTarget(store_.value(), handoff.sourceThread);
    if (!enrolled)
        refuseDispatch(sourceEnrollmentChanged);
    const WorkTarget source = *enrolled;
    const CodexWorkState state = co_await chats_.observe(handoff.sourceThread, dispatch.configuration);
    if (state.thread.latestTurn != dispatch.sourceLatestTurn)
        refuseDispatch(sourceTurnChanged);
    if (dispatchRules::sourceSettled(dispatch.task, state))
        co_return;
    bool stopped = false;
    if (native_ && ConversationRef::parse(source.thread).isNativeSession())
        stopped = co_await native_->sourceStopped(source.thread);
    else
        stopped = co_await sourceStop_.stopped(source, dispatch.sourceLatestTurn, dispatch.configuration);
    if (!stopped ||
        (state.phase != CodexWorkState::Phase::completed && state.phase != CodexWorkState::Phase::failed))
        refuseDispatch(sourceStopChanged);
}

asio::awaitable<bool> WorkQueueEngine::recordOutcome(const DispatchContext& dispatch,
                                                     std::exception_ptr sendError) {
    const Uuid& taskID = dispatch.task.id;
    const Uuid runID = *dispatch.runID;
    const bool movesHandoff = dispatch.handoff && routing_;
    if (!sendError) {
        try {
            store_.update(taskID, [&](WorkItem& stored) {
                dispatchRecords::recordAcceptance(stored, dispatch.target);
            });
            if (movesHandoff)
                co_await routing_->handoff(dispatch.handoff->id, HandoffPhase::accepted, runID);
        } catch (...) {
            sendError = std::current_exception();
        }
    }
    if (sendError && provenUnsent(sendError)) {
        if (movesHandoff)
            co_await routing_->handoff(dispatch.handoff->id, HandoffPhase::abandoned, runID);
        store_.update(taskID, [&](WorkItem& stored) {
            dispatchRecords::recordProvenUnsent(stored, describeDispatchFailure(sendError), now_());
        });
    } else if (sendError) {
        if (movesHandoff)
            co_await routing_->handoff(dispatch.handoff->id, HandoffPhase::uncertain, runID);
        store_.markUncertain(taskID, describeDispatchFailure(sendError));
    }
    store_.setStatus(std::string(taskStatusPrefix) + dispatch.task.title);
    co_return true;
}

} // namespace corvane
