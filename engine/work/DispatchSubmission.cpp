// The end of a dispatch: opening the admitted chat, the attempt cap, the run journaled before
// anything is sent, the last look at a handoff's source, the send, and what its outcome does to
// the task and the handoff. Nothing is ever sent twice: an outcome that is not proven is left to
// the user.

#include "engine/work/DispatchSubmission.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/work/AssignmentPrompt.hpp"
#include "domain/work/CodexDelivery.hpp"
#include "engine/continuation/DeliveryFailure.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/DispatchRecords.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"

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
// A negative age means evidence stamped later than the clock reads; up to one second of that is
// tolerated.
constexpr double newestAllowanceSeconds = -1.0;

} // namespace

// Rechecks on both sides of the opening, because the queue can change while the coroutine is
// suspended, then observes the chat afresh and compares the whole state with the one admitted.
asio::awaitable<void> DispatchSubmission::openDestination(DispatchContext& dispatch) {
    state_.recheck(dispatch);
    co_await with_.opening->open(dispatch.task.thread, dispatch.configuration, DispatchProgram{});
    state_.recheck(dispatch);
    const CodexWorkState opened = co_await with_.chats.observe(dispatch.task.thread, dispatch.configuration);
    // The chat must be exactly as admitted: anything new in it may be work the admission never saw.
    if (opened != dispatch.workState ||
        state_.exclusivityIssue(dispatch.target, dispatch.task.id, dispatch.task.requiresGUI))
        refuseDispatch(changedWhileOpening);
}

void DispatchSubmission::checkAttemptCap(const DispatchContext& dispatch) const {
    // Counts runs already recorded: with 99 the hundredth may still go out, with 100 the dispatch
    // is refused.
    if (dispatch.task.runs.size() >= attemptCap)
        refuseDispatch(attemptCapReached);
}

// Builds the run, its message and its delivery in the dispatch, repeats the checks that waiting
// could have made stale, saves the run and only then sends. A throw before the save leaves no run
// in the queue; a failed send goes to recordOutcome rather than to the caller.
asio::awaitable<bool> DispatchSubmission::submit(DispatchContext& dispatch) {
    const WorkItem& task = dispatch.task;
    if (with_.routing)
        co_await with_.routing->record(RoutingMetricEvent::Kind::capacityWaitEnded, task.id);
    state_.recheck(dispatch);

    // One identifier ties together the prompt, the delivery, the handoff phase and the saved run,
    // so it has to exist before any of them.
    const Uuid runID = with_.facilities.ids->next();
    dispatch.runID = runID;
    dispatch.message = AssignmentPrompt(with_.reporter, state_.store.journal().path().parent_path())
                           .text(task, dispatch.target, runID, dispatch.destinationAccountID);
    const Date scheduled = with_.now();
    const ContinuationAction action{.id = with_.facilities.ids->next(),
                                    .thread = task.thread,
                                    .name = std::nullopt,
                                    .message = dispatch.message,
                                    .failureID = std::nullopt,
                                    .due = scheduled,
                                    .date = scheduled,
                                    .state = ContinuationState::pending,
                                    .reason = "Scheduled"};
    dispatch.delivery = CodexDelivery::intent(action, dispatch.workState.thread, with_.now(), runID);

    if (dispatch.handoff && with_.routing)
        co_await with_.routing->handoff(dispatch.handoff->id, HandoffPhase::submitting, runID);
    state_.recheck(dispatch);
    // A desktop target needs an interactive state, which may have ended during the waits above;
    // this leaves by DispatchWithdrawal, not by a refusal with a text.
    if (dispatch.target.executionSurface() == AgentExecutionSurface::desktop && !state_.interactive)
        throw DispatchWithdrawal{};
    if (dispatch.handoff)
        co_await recheckHandoffSource(dispatch);
    // Nothing suspends from here to the save, so what these checks find still holds when the run
    // is written.
    state_.recheck(dispatch);
    admitBoundedDispatch(state_.store, dispatch.offered, dispatch.target, state_.interactive, with_.now());
    // The age is now minus the observation time: evidence 61 seconds old is refused, and evidence
    // stamped half a second ahead gives -0.5 and passes.
    if (with_.now().secondsSince(dispatch.allowance.observedAt) < newestAllowanceSeconds ||
        with_.now().secondsSince(dispatch.allowance.observedAt) > oldestAllowanceSeconds)
        refuseDispatch(usageExpired);

    const dispatchRecords::SubmissionIntent intent{
        .thread = task.thread,
        .accountID = dispatch.destinationAccountID,
        .identity = task.identity,
        .destination = dispatch.target,
        .runID = runID,
        .delivery = dispatch.delivery,
        .handoffID = dispatch.handoff ? std::optional(dispatch.handoff->id) : std::nullopt};
    // Must come before the send: if saving throws, nothing has gone out, and if the process stops
    // during the send, the journal already holds the run.
    state_.store.save(
        [&](WorkQueueSnapshot& queue) { dispatchRecords::recordSubmissionIntent(queue, task, intent); });

    std::exception_ptr sendError;
    try {
        co_await with_.chats.deliver(task.thread, dispatch.message, dispatch.configuration);
    } catch (...) {
        // A handler cannot contain co_await, so the error is kept and dealt with after the block.
        sendError = std::current_exception();
    }
    co_return co_await recordOutcome(dispatch, sendError);
}

asio::awaitable<void> DispatchSubmission::recheckHandoffSource(const DispatchContext& dispatch) {
    const HandoffRecord& handoff = *dispatch.handoff;
    const WorkTarget* enrolled = dispatchRules::enrolledTarget(state_.store.value(), handoff.sourceThread);
    if (!enrolled)
        refuseDispatch(sourceEnrollmentChanged);
    // Copied because enrolledTarget points into the queue, which may change during the waits
    // below.
    const WorkTarget source = *enrolled;
    const CodexWorkState state = co_await with_.chats.observe(handoff.sourceThread, dispatch.configuration);
    // A turn other than the one noted in the dispatch means the source may have taken up work
    // again, so the handoff no longer rests on what was checked.
    if (state.thread.latestTurn != dispatch.sourceLatestTurn)
        refuseDispatch(sourceTurnChanged);
    if (dispatchRules::sourceSettled(dispatch.task, state))
        co_return;
    bool stopped = false;
    // A native session is asked through the native adapter when there is one; every other source
    // goes through sourceStop with the turn just confirmed.
    if (const std::optional<NativeSessionReference> session =
            with_.native ? source.thread.nativeSession() : std::nullopt)
        stopped = co_await with_.native->sourceStopped(*session);
    else
        stopped =
            co_await with_.sourceStop.stopped(source, dispatch.sourceLatestTurn, dispatch.configuration);
    // Both proofs are needed: a source reported stopped but in phase idle or running is still
    // refused.
    if (!stopped ||
        (state.phase != CodexWorkState::Phase::completed && state.phase != CodexWorkState::Phase::failed))
        refuseDispatch(sourceStopChanged);
}

asio::awaitable<bool> DispatchSubmission::recordOutcome(const DispatchContext& dispatch,
                                                        std::exception_ptr sendError) {
    const Uuid& taskID = dispatch.task.id;
    const Uuid runID = *dispatch.runID;
    const bool movesHandoff = dispatch.handoff && with_.routing;
    if (!sendError) {
        try {
            state_.store.update(taskID, [&](WorkItem& stored) {
                dispatchRecords::recordAcceptance(stored, dispatch.target);
            });
            if (movesHandoff)
                co_await with_.routing->handoff(dispatch.handoff->id, HandoffPhase::accepted, runID);
        } catch (...) {
            // An error while recording acceptance takes the place of the send error, so the
            // branches below handle it too.
            sendError = std::current_exception();
        }
    }
    if (sendError && provenUnsent(sendError)) {
        if (movesHandoff)
            co_await with_.routing->handoff(dispatch.handoff->id, HandoffPhase::abandoned, runID);
        state_.store.update(taskID, [&](WorkItem& stored) {
            dispatchRecords::recordProvenUnsent(stored, describeDispatchFailure(sendError), with_.now());
        });
    } else if (sendError) {
        // An unproven outcome is marked uncertain on both the handoff and the task, since the
        // message may have arrived.
        if (movesHandoff)
            co_await with_.routing->handoff(dispatch.handoff->id, HandoffPhase::uncertain, runID);
        state_.store.markUncertain(taskID, describeDispatchFailure(sendError));
    }
    state_.store.setStatus(std::string(taskStatusPrefix) + dispatch.task.title);
    co_return true;
}

} // namespace corvane
