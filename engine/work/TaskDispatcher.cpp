// A dispatch from its front to its end: which chat receives the task, the checks on the source
// chat a routed task leaves and on the receiving chat, then admission, submission and the exits.

#include "engine/work/TaskDispatcher.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/DispatchAdmission.hpp"
#include "engine/work/DispatchExits.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/DispatchSubmission.hpp"
#include "engine/work/RoutingCandidates.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view observeOnlyPrefix = "Observe only: ";
constexpr std::string_view observeOnlyEligible = "Observe only: eligible for the selected ";
constexpr std::string_view nativeSourceUnresolved = "Native source writer ownership is unresolved";
constexpr std::string_view sourceStopUnverified =
    "Source stop needs native qualification for this provider and surface";
constexpr std::string_view sourceNotTerminal = "Source must be terminal before handoff";
constexpr std::string_view sourceChangedAfterRun =
    "Source changed after its assigned run; review before handoff";
constexpr std::string_view chatNoLongerEnrolled = "The chat is no longer enrolled";
constexpr std::string_view otherSurface = "This task is approved for a different execution surface";
constexpr std::string_view desktopLocked =
    "Desktop unavailable; unlock the original account before starting work";

} // namespace

// One `DispatchContext` carries the attempt through every step, and the order matters: routing may
// replace the task's chat, the receiving check then fills in target and observed state for that
// chat, and allowance, admission and submission follow. Steps refuse by throwing, so a refusal
// anywhere skips the rest and ends in one of the two exits at the bottom.
asio::awaitable<bool> TaskDispatcher::dispatch(WorkItem task,
                                               const ContinuationConfiguration& configuration) {
    // A task for its own chat without a bounded test is often refused before anything is awaited
    // (the chat left the queue, or cannot take it now): it waits at once, without the copies and
    // the thrown refusal of the full road, which a long backlog would pay on every tick.
    if (!task.dispatchBounds && !(task.routing && with_.routing)) {
        // Bounded tasks are left out because their bounds are judged first, and routed ones
        // because the router may still pick another chat than the one tested here.
        if (const std::optional<std::string_view> reason = receivingChatRefusal(task)) {
            DispatchExits(state_, with_)
                .waitAfterRefusal(task.id, std::string(*reason), state_.store.writable());
            co_return false;
        }
    }
    // `offered` must be copied before `task` is moved from; designated initialisers run in the
    // order written. `offered` then keeps the task as it came in, while `task` may be pointed at
    // another chat by a handoff. Generation and writability are captured before the first await.
    DispatchContext dispatch{.offered = task,
                             .task = std::move(task),
                             .configuration = configuration,
                             .startGeneration = state_.store.generation(),
                             .startedWritable = state_.store.writable()};
    DispatchAdmission admission(state_, with_);
    DispatchSubmission submission(state_, with_);
    DispatchExits exits(state_, with_);
    std::exception_ptr refusal;
    try {
        // No target is passed because the chat is not settled yet; `checkReceivingChat` repeats
        // the check with the real one.
        admitBoundedDispatch(state_.store, dispatch.offered, std::nullopt, state_.interactive, with_.now());
        if (dispatch.task.routing && with_.routing)
            co_await route(dispatch);
        co_await checkReceivingChat(dispatch);
        co_await admission.readAllowance(dispatch);
        co_await admission.admit(dispatch);
        if (dispatch.handoff)
            co_await admission.checkHandoffPreflight(dispatch);
        // Comes after admission, so a task reported as eligible has passed the checks above, and
        // before the chat is opened or anything is sent.
        if (co_await waitObserveOnly(dispatch))
            co_return false;
        if (with_.opening)
            co_await submission.openDestination(dispatch);
        submission.checkAttemptCap(dispatch);
        co_return co_await submission.submit(dispatch);
    } catch (const DispatchWithdrawal&) {
        // Handled below: the exits await, which a handler may not.
    } catch (...) {
        refusal = std::current_exception();
    }
    // Without a stored refusal, only a withdrawal can lead here, since the other paths through the
    // try block have returned.
    if (refusal)
        co_return co_await exits.waitingExit(dispatch, refusal);
    co_return co_await exits.lateExit(dispatch);
}

// Leaves `dispatch.handoff` unset when the router picks the task's own chat; the later handoff
// preflight depends on that.
asio::awaitable<void> TaskDispatcher::route(DispatchContext& dispatch) {
    RoutingCandidates offered(state_, with_);
    const std::vector<RoutingCandidate> candidates =
        co_await offered.collect(dispatch.task, dispatch.configuration);
    const RouteDecision decision = co_await with_.routing->choose(dispatch.task, candidates);
    // Collecting and choosing both wait, so the state is checked again before the decision is
    // acted on.
    state_.recheck(dispatch);
    if (!decision.thread || !decision.accountID)
        refuseDispatch(dispatchRules::noRouteReason(decision));
    const RoutingSnapshot routingState = co_await with_.routing->snapshot();
    // This is the router's own observe-only setting, separate from the queue's in
    // `waitObserveOnly`. It refuses before any handoff is prepared, and the reason shows the
    // choice that would have been made.
    if (routingState.configuration.observeOnly)
        refuseDispatch(std::string(observeOnlyPrefix) + decision.reason + " \u00B7 " +
                       decision.thread->key());
    dispatch.routedAccountID = decision.accountID;
    if (*decision.thread == dispatch.task.thread)
        co_return;
    // The decision names the target it chose by the target's own chat.
    const auto& targets = state_.store.value().targets;
    const auto destination = std::ranges::find_if(
        targets, [&](const WorkTarget& target) { return target.thread == *decision.thread; });
    if (destination == targets.end())
        co_return;
    // The target is copied because the store's list may change while the source is being checked.
    co_await checkHandoffSource(dispatch, WorkTarget(*destination));
}

// Proves the source chat has stopped before preparing the handoff, and retargets the task last, so
// a refusal on the way leaves the task on its source chat.
asio::awaitable<void> TaskDispatcher::checkHandoffSource(DispatchContext& dispatch,
                                                         const WorkTarget& destination) {
    WorkItem& task = dispatch.task;
    const CodexWorkState source = co_await with_.chats.observe(task.thread, dispatch.configuration);
    const bool unstarted = dispatchRules::sourceSettled(task, source);
    const std::optional<NativeSessionReference> session =
        with_.native ? task.thread.nativeSession() : std::nullopt;
    // A native session is asked directly, even if the task counts as unstarted. Otherwise the stop
    // watch is asked, and only when the source is not already settled.
    if (session) {
        if (!co_await with_.native->sourceStopped(*session))
            refuseDispatch(nativeSourceUnresolved);
    } else if (!unstarted) {
        const WorkTarget* enrolled = dispatchRules::enrolledTarget(state_.store.value(), task.thread);
        if (!enrolled)
            refuseDispatch(sourceStopUnverified);
        // Copied, since the pointer leads into the store and might not survive the await.
        const WorkTarget sourceTarget = *enrolled;
        if (!co_await with_.sourceStop.stopped(sourceTarget, source.thread.latestTurn,
                                               dispatch.configuration))
            refuseDispatch(sourceStopUnverified);
    }
    if (!unstarted) {
        if (source.phase != CodexWorkState::Phase::completed && source.phase != CodexWorkState::Phase::failed)
            refuseDispatch(sourceNotTerminal);
        // If the last run was observed on turn A and the chat now ends with turn B, work was added
        // after the run, and moving on would leave it behind. A task without runs has nothing to
        // compare.
        if (!task.runs.empty() && source.thread.latestTurn != task.runs.back().delivery.observedTurn)
            refuseDispatch(sourceChangedAfterRun);
    }
    // The task still names the source chat here, so this must come before the lines that retarget
    // it. `route` has already set the account.
    dispatch.handoff =
        co_await with_.routing->prepareHandoff(task, destination, *dispatch.routedAccountID, true);
    task.thread = destination.thread;
    task.identity = destination.identity;
    dispatch.sourceLatestTurn = source.thread.latestTurn;
}

// Enrolment is tested first because the surface is read from the enrolled target. No surface list
// means no restriction, while a list that is present but empty refuses every surface. The returned
// views point at constants, so they stay valid.
std::optional<std::string_view> TaskDispatcher::receivingChatRefusal(const WorkItem& task) const {
    const WorkTarget* enrolled = dispatchRules::enrolledTarget(state_.store.value(), task.thread);
    if (!enrolled)
        return chatNoLongerEnrolled;
    const AgentExecutionSurface surface = enrolled->executionSurface();
    const auto& surfaces = task.executionSurfaces;
    if (surfaces && std::ranges::find(*surfaces, surface) == surfaces->end())
        return otherSurface;
    if (surface == AgentExecutionSurface::desktop && !state_.interactive)
        return desktopLocked;
    return std::nullopt;
}

asio::awaitable<void> TaskDispatcher::checkReceivingChat(DispatchContext& dispatch) {
    if (const std::optional<std::string_view> reason = receivingChatRefusal(dispatch.task))
        refuseDispatch(*reason);
    // The lookup cannot be null: the refusal check has just found this target, and nothing is
    // awaited in between.
    dispatch.target = *dispatchRules::enrolledTarget(state_.store.value(), dispatch.task.thread);
    admitBoundedDispatch(state_.store, dispatch.offered, dispatch.target, state_.interactive, with_.now());
    dispatch.workState = co_await with_.chats.observe(dispatch.task.thread, dispatch.configuration);
}

// Tasks in `automaticTasks` are sent even while the queue only observes.
asio::awaitable<bool> TaskDispatcher::waitObserveOnly(DispatchContext& dispatch) {
    if (!state_.store.value().configuration.observeOnly || state_.automaticTasks.contains(dispatch.task.id))
        co_return false;
    state_.store.markWaiting(dispatch.task.id, std::string(observeOnlyEligible) +
                                                   std::string(label(dispatch.target.provider())) +
                                                   " target");
    DispatchExits exits(state_, with_);
    // Routing may have prepared a handoff by now; no run will use it, so it is given up.
    co_await exits.abandonUnusedHandoff(dispatch);
    co_return true;
}

} // namespace corvane
