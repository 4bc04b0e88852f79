// The front of a dispatch: which chat receives the task, the checks on the source chat a routed
// task leaves, and the checks on the receiving chat.

#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "engine/work/DispatchRefusal.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view observeOnlyPrefix = "Observe only: ";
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

asio::awaitable<bool> WorkQueueEngine::dispatchNext(WorkItem task, ContinuationConfiguration configuration) {
    // The lambda owns the task and the settings because dispatchOnStrand takes the settings by
    // reference and suspends many times; they have to live until that coroutine has finished.
    return onStrand([this, task = std::move(task),
                     configuration = std::move(configuration)]() mutable -> asio::awaitable<bool> {
        co_return co_await dispatchOnStrand(std::move(task), configuration);
    });
}

asio::awaitable<bool> WorkQueueEngine::dispatchOnStrand(WorkItem task,
                                                        const ContinuationConfiguration& configuration) {
    // A task for its own chat without a bounded test is often refused before anything is awaited
    // (the chat left the queue, or cannot take it now): it waits at once, without the copies and
    // the thrown refusal of the full road, which a long backlog would pay on every tick.
    if (!task.dispatchBounds && !(task.routing && routing_)) {
        // A routed task skips this shortcut because route may still move it to another chat, and a
        // bounded one because admitBoundedDispatch judges it first.
        if (const std::optional<std::string_view> reason = receivingChatRefusal(task)) {
            waitAfterRefusal(task.id, std::string(*reason), store_.writable());
            co_return false;
        }
    }
    // Members are initialised in the order written, so offered is copied before task is moved
    // from. The generation and the writable flag are taken here, before the first await, so that
    // later stages can compare against the start of the attempt.
    DispatchContext dispatch{.offered = task,
                             .task = std::move(task),
                             .configuration = configuration,
                             .startGeneration = store_.generation(),
                             .startedWritable = store_.writable()};
    std::exception_ptr refusal;
    try {
        // No target is known yet, so the bounded test is judged without one here;
        // checkReceivingChat repeats the call once the target is settled.
        admitBoundedDispatch(store_, dispatch.offered, std::nullopt, interactive_, now_());
        // Routing comes before the receiving chat's checks because it may replace
        // dispatch.task.thread, which those checks read.
        if (dispatch.task.routing && routing_)
            co_await route(dispatch);
        co_await checkReceivingChat(dispatch);
        co_await readAllowance(dispatch);
        co_await admit(dispatch);
        // The source chat was looked at before several awaits, so a handoff has it looked at once
        // more after admission and before anything is submitted.
        if (dispatch.handoff)
            co_await checkHandoffPreflight(dispatch);
        if (co_await waitObserveOnly(dispatch))
            co_return false;
        if (prepare_)
            co_await openDestination(dispatch);
        checkAttemptCap(dispatch);
        co_return co_await submit(dispatch);
    } catch (const DispatchWithdrawal&) {
        // Handled below: the exits await, which a handler may not.
    } catch (...) {
        refusal = std::current_exception();
    }
    // A withdrawal leaves refusal empty and ends in lateExit, which writes no waiting reason
    // unless giving up the handoff fails. A refusal or any other exception ends in waitingExit and
    // becomes the task's reason.
    if (refusal)
        co_return co_await waitingExit(dispatch, refusal);
    co_return co_await lateExit(dispatch);
}

asio::awaitable<void> WorkQueueEngine::route(DispatchContext& dispatch) {
    const std::vector<RoutingCandidate> candidates =
        co_await routingCandidates(dispatch.task, dispatch.configuration);
    const RouteDecision decision = co_await routing_->choose(dispatch.task, candidates);
    // Other work may have run on the strand during the two awaits above, so the dispatch is
    // rechecked before the decision is acted on.
    recheck(dispatch);
    if (!decision.thread || !decision.accountID)
        refuseDispatch(dispatchRules::noRouteReason(decision));
    const RoutingSnapshot routingState = co_await routing_->snapshot();
    // In observe-only mode the choice is reported as the refusal's reason and nothing is moved: a
    // decision with reason "R" for chat "T" leaves the task waiting with "Observe only: R · T".
    if (routingState.configuration.observeOnly)
        refuseDispatch(std::string(observeOnlyPrefix) + decision.reason + " \u00B7 " + *decision.thread);
    dispatch.routedAccountID = decision.accountID;
    if (*decision.thread == dispatch.task.thread)
        co_return;
    const WorkTarget* destination = dispatchRules::enrolledTarget(store_.value(), *decision.thread);
    if (!destination)
        co_return;
    // The destination is copied because the pointer leads into the store's snapshot, which may
    // change while the source checks await.
    co_await checkHandoffSource(dispatch, WorkTarget(*destination));
}

// Needs routedAccountID to be set, as route does. The source is observed, shown to have stopped
// and compared with the task's last run before the handoff is prepared, so a refusal on the way
// leaves no handoff to abandon and the task still on its source chat.
asio::awaitable<void> WorkQueueEngine::checkHandoffSource(DispatchContext& dispatch,
                                                          const WorkTarget& destination) {
    WorkItem& task = dispatch.task;
    const CodexWorkState source = co_await chats_.observe(task.thread, dispatch.configuration);
    const bool unstarted = dispatchRules::sourceSettled(task, source);
    // With native_ present, a native session must be shown to have stopped even when unstarted is
    // true. Other chats need that proof just when it is false, and then from their enrolled
    // target.
    if (native_ && ConversationRef::parse(task.thread).isNativeSession()) {
        if (!co_await native_->sourceStopped(task.thread))
            refuseDispatch(nativeSourceUnresolved);
    } else if (!unstarted) {
        const WorkTarget* enrolled = dispatchRules::enrolledTarget(store_.value(), task.thread);
        if (!enrolled)
            refuseDispatch(sourceStopUnverified);
        const WorkTarget sourceTarget = *enrolled;
        if (!co_await sourceStop_.stopped(sourceTarget, source.thread.latestTurn, dispatch.configuration))
            refuseDispatch(sourceStopUnverified);
    }
    if (!unstarted) {
        if (source.phase != CodexWorkState::Phase::completed && source.phase != CodexWorkState::Phase::failed)
            refuseDispatch(sourceNotTerminal);
        // A newer turn means the chat went on after the task's run: if the run observed turn "t7"
        // and the chat now shows "t8", the handoff is refused. A task without runs has no turn to
        // compare.
        if (!task.runs.empty() && source.thread.latestTurn != task.runs.back().delivery.observedTurn)
            refuseDispatch(sourceChangedAfterRun);
    }
    // The handoff is prepared while task still names the source chat; switching thread and
    // identity first would lose where it came from. The observed turn is kept so that the later
    // preflight has something to compare the source with.
    dispatch.handoff = co_await routing_->prepareHandoff(task, destination, *dispatch.routedAccountID, true);
    task.thread = destination.thread;
    task.identity = destination.identity;
    dispatch.sourceLatestTurn = source.thread.latestTurn;
}

// Awaits nothing and changes nothing, which lets both the early shortcut and checkReceivingChat
// use it. Enrollment is tested first because the surface is read from the enrolled target.
std::optional<std::string_view> WorkQueueEngine::receivingChatRefusal(const WorkItem& task) const {
    const WorkTarget* enrolled = dispatchRules::enrolledTarget(store_.value(), task.thread);
    if (!enrolled)
        return chatNoLongerEnrolled;
    const AgentExecutionSurface surface = enrolled->executionSurface();
    const auto& surfaces = task.executionSurfaces;
    // A task without a surface list accepts any surface, whereas a list that is present but empty
    // refuses them all.
    if (surfaces && std::ranges::find(*surfaces, surface) == surfaces->end())
        return otherSurface;
    if (surface == AgentExecutionSurface::desktop && !interactive_)
        return desktopLocked;
    return std::nullopt;
}

asio::awaitable<void> WorkQueueEngine::checkReceivingChat(DispatchContext& dispatch) {
    if (const std::optional<std::string_view> reason = receivingChatRefusal(dispatch.task))
        refuseDispatch(*reason);
    // The dereference relies on receivingChatRefusal having just found this target, with no await
    // in between. The target is copied because the stages after this one do await.
    dispatch.target = *dispatchRules::enrolledTarget(store_.value(), dispatch.task.thread);
    admitBoundedDispatch(store_, dispatch.offered, dispatch.target, interactive_, now_());
    dispatch.workState = co_await chats_.observe(dispatch.task.thread, dispatch.configuration);
}

} // namespace corvane
