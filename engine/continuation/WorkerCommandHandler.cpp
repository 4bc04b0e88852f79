/*
 * Carries out each worker command in the handler overload chosen by the command's type, once admit
 * has let it through. Commands that change state write through the store first and read the
 * published snapshot afterwards, so the answer shows the change. Configuration commands copy the
 * current configuration, edit the copy and adopt it whole. Recovery is merely requested here and
 * left to RecoveryArming, while a queue command holds a flag that keeps arming off until ownership
 * has been read again.
 */
#include "engine/continuation/WorkerCommandHandler.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/RaisedFlag.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {
namespace {

const std::string storageUnavailableText = "Continuation storage is unavailable";
const std::string codexHomeFixedText = "Changing Codex home requires a separate worker journal";
const std::string delayOutOfRangeText = "Choose a delay from 1 to 1440 minutes";
const std::string cannotUnsendText = "This action may already have been submitted; it cannot be unsent";
const std::string cannotExpediteText = "Only an unsent retry can be resumed now";
const std::string confirmStoppedText =
    "Confirm that the submitted turn and its tools stopped before releasing its reservation";
const std::string queueBusyText = "Work queue is unavailable or another queue command is in progress";
const std::string reconcileFirstText =
    "Reconcile this chat's existing Continue submission before enrolling it";
const std::string cancelledByOwnerText = "Cancelled by owner";
const std::string earlierRetryText = "Owner requested an earlier retry";
const std::string releasedWithoutReplayText =
    "Recorded turns verified stopped; delivery history retained without replay";

// Whether the action is a submission to the conversation (by its stored key) that has not been
// released: the intent recorded and the outcome unknown, or sent and not finished.
bool openSubmission(const ContinuationAction& action, const ConversationRef& thread) {
    if (!action.thread.isEquivalent(thread) || action.executionFinishedAt)
        return false;
    // A dispatching action counts even without a submission time, since its outcome is unknown; a
    // queued or uncertain one counts only when it has one.
    return action.state == ContinuationState::dispatching ||
           ((action.state == ContinuationState::queued || action.state == ContinuationState::uncertain) &&
            action.submittedAt);
}

bool sameAccountContext(const ContinuationAction& a, const ContinuationAction& b) {
    return a.accountContextID == b.accountContextID;
}

// The actions one release covers, in recording order, the named action last: for a resumed
// action also the other unfinished resumed deliveries to the same conversation and account
// context submitted no later than it.
std::vector<ContinuationAction> releaseGroup(const std::vector<ContinuationAction>& actions,
                                             const ContinuationAction& named) {
    std::vector<ContinuationAction> group;
    // With the named action submitted at 10:05 and others resumed at 10:01 and 10:09, the group is
    // the 10:01 action and then the named one. The named action must have a submission time, which
    // the caller checks before it gets here.
    if (named.state == ContinuationState::resumed) {
        for (const ContinuationAction& action : actions) {
            if (action.id != named.id && action.thread.isEquivalent(named.thread) &&
                sameAccountContext(action, named) && action.state == ContinuationState::resumed &&
                !action.executionFinishedAt && action.submittedAt &&
                *action.submittedAt <= *named.submittedAt) {
                group.push_back(action);
            }
        }
    }
    group.push_back(named);
    return group;
}

// The pointer leads into the vector given, so it must not be used after that vector changes. An
// unknown id gives null.
const ContinuationAction* findAction(const std::vector<ContinuationAction>& actions, const Uuid& id) {
    const auto found = std::ranges::find(actions, id, &ContinuationAction::id);
    return found == actions.end() ? nullptr : &*found;
}

} // namespace

asio::awaitable<void> WorkerCommandHandler::admit(bool changesConfiguration) {
    state_.requireActive();
    if (!state_.store().writable())
        throw Refusal::unavailable(state_.store().value().issue.value_or(storageUnavailableText));
    if (with_.workQueue && changesConfiguration) {
        // The engine may become inactive while this call is suspended, so the check is made again
        // before the handler runs.
        co_await with_.workQueue->invalidatePreflight();
        state_.requireActive();
    }
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Snapshot&) {
    co_return state_.store().published();
}

// Approval commands change nothing here, yet they pass admit first and so are refused like the
// others when the engine is inactive.
asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::CancelApproval&) {
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::ApprovalShown&) {
    co_return state_.store().published();
}

// The application shows its dashboard itself; the engine has nothing to do but answer.
asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::ShowDashboard&) {
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Discover&) {
    ContinuationScan scan = co_await with_.chats->scan(state_.store().configuration());
    // The scan can take a while, and its result must not be published by an engine that became
    // inactive meanwhile.
    state_.requireActive();
    // Publishing comes before the move: the other way round, the store would get a scan whose
    // threads had been taken out.
    state_.store().publishScan(scan);
    activity_.observe(std::move(scan.threads));
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Configure& configure) {
    ContinuationConfiguration next = configure.configuration;
    if (!text::canonicallyEqual(next.codexHome, state_.store().journal().codexHome()))
        throw Refusal::invalid(codexHomeFixedText);
    // Values out of range are pulled to the nearest limit rather than refused: 0 retry minutes
    // become 1 and 2000 become 1440, and a countdown of 90 seconds becomes 60.
    next.retryMinutes = std::clamp<std::int64_t>(next.retryMinutes, 1, 1440);
    next.countdownSeconds = std::clamp<std::int64_t>(next.countdownSeconds, 2, 60);
    // The stop flag comes from the configuration in force, whatever the request carries; Stop and
    // Resume are the commands that set it.
    next.stopped = state_.store().configuration().stopped;
    if (!text::canonicallyEqual(next.executable, state_.store().configuration().executable)) {
        arming_.requestRecovery();
        if (with_.workQueue)
            co_await with_.workQueue->invalidateBillingVerification();
    }
    state_.requireActive();
    // Read after the possible suspension above, so that the comparisons below are made against the
    // configuration actually being replaced.
    const ContinuationConfiguration previous = state_.store().configuration();
    state_.store().adopt(next);
    // An unset flag counts as off: going from unset to true is a switch-on, while true to true is
    // not.
    const bool cursorSwitchedOn =
        next.cursorRecoveryEnabled == true && previous.cursorRecoveryEnabled != true;
    if ((!previous.enabled && next.enabled) || cursorSwitchedOn)
        arming_.requestRecovery();
    if (!(next.enabled && next.cursorRecoveryEnabled == true)) {
        // Hold pass: automatic retries of conversations that automatic resuming no longer covers
        // wait, unsent; the owner's own sends are left alone.
        for (const ContinuationAction& action : std::vector(state_.store().actions())) {
            // The loop walks a copy because update writes to the store the actions came from. An
            // action without a failure id is not an automatic retry. One already waiting for this
            // same reason is skipped, so configuring twice does not record it again.
            if (action.failureID && isUnsent(action.state) && !next.recoveryEnabled(action.thread) &&
                !(action.state == ContinuationState::waiting &&
                  text::canonicallyEqual(action.reason, continuation::retryHeld))) {
                state_.store().update(action, ContinuationState::waiting,
                                      std::string(continuation::retryHeld));
            }
        }
    }
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Send& request) {
    // An immediate send is a schedule with no delay; no id is passed, so the action gets a new
    // one.
    co_await owner_.send(request.thread, request.message, 0);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Schedule& schedule) {
    // Unlike the retry delay in Configure, a delay out of range is refused, not clamped: 1 and
    // 1440 pass, 0 and 1441 do not.
    if (schedule.minutes < 1 || schedule.minutes > 1440)
        throw Refusal::invalid(delayOutOfRangeText);
    co_await owner_.send(schedule.thread, schedule.message, schedule.minutes, schedule.id);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Cancel& cancel) {
    const ContinuationAction* action = findAction(state_.store().actions(), cancel.id);
    // An unknown id and an action no longer unsent get the same refusal.
    if (!action || !isUnsent(action->state))
        throw Refusal::invalid(cannotUnsendText);
    state_.store().update(*action, ContinuationState::cancelled, cancelledByOwnerText);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Expedite& expedite) {
    const ContinuationAction* action = findAction(state_.store().actions(), expedite.id);
    if (!action || !isUnsent(action->state))
        throw Refusal::invalid(cannotExpediteText);
    // Works on a copy and records it whole. An action due at 15:00 and expedited at 14:10 becomes
    // due at 14:10 with no retry time, while its state and failure count stay as they were.
    ContinuationAction earlier = *action;
    earlier.due = state_.store().clock().now();
    earlier.retryAt.reset();
    earlier.reason = earlierRetryText;
    earlier.date = state_.store().clock().now();
    state_.store().record(earlier);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot>
WorkerCommandHandler::handle(const workerCommand::ResolveContinuation& resolve) {
    if (!resolve.stopped)
        throw Refusal::invalid(confirmStoppedText);
    const ContinuationAction* action = findAction(state_.store().actions(), resolve.id);
    // Only a recorded submission that is not yet released qualifies. An action still dispatching
    // is refused, even though openSubmission counts it as open.
    if (!action || !action->submittedAt || action->executionFinishedAt ||
        !(action->state == ContinuationState::queued || action->state == ContinuationState::uncertain ||
          action->state == ContinuationState::resumed)) {
        throw Refusal::invalid(confirmStoppedText);
    }
    // The group holds copies made before the first record, so writing to the store cannot disturb
    // the loop. The state of each member is kept; the finish time is what releases it, and
    // openSubmission then no longer reports it.
    for (ContinuationAction member : releaseGroup(state_.store().actions(), *action)) {
        member.executionFinishedAt = state_.store().clock().now();
        member.reason = releasedWithoutReplayText;
        state_.store().record(member);
    }
    // This command does not change the configuration, so admit has not invalidated the preflight;
    // the release has to do it.
    if (with_.workQueue)
        co_await with_.workQueue->invalidatePreflight();
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Pause& pause) {
    ContinuationConfiguration next = state_.store().configuration();
    next.paused = pause.paused;
    // Any earlier end time is dropped in both directions, so a plain pause has no end time and
    // unpausing leaves none behind.
    next.pauseUntil.reset();
    state_.store().adopt(next);
    if (!pause.paused)
        arming_.requestRecovery();
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::PauseUntil& pause) {
    ContinuationConfiguration next = state_.store().configuration();
    next.paused = true;
    next.pauseUntil = pause.until;
    state_.store().adopt(next);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Stop&) {
    ContinuationConfiguration next = state_.store().configuration();
    // Only the stop flag changes: the pause settings and the recorded actions stay as they are.
    next.stopped = true;
    state_.store().adopt(next);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Resume&) {
    ContinuationConfiguration next = state_.store().configuration();
    next.stopped = false;
    next.paused = false; // pauseUntil stays as it was
    state_.store().adopt(next);
    // Requested even if the engine was neither stopped nor paused; a request already raised simply
    // stays raised.
    arming_.requestRecovery();
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::Work& work) {
    // Nothing suspends between this check and the raising of the flag below, so a second command
    // cannot slip in between them.
    if (!with_.workQueue || ownership_.changing())
        throw Refusal::unavailable(queueBusyText);
    if (const auto* enroll = std::get_if<workQueueCommand::Enroll>(&work.command)) {
        const std::optional<ConversationRef>& named = enroll->thread.reference();
        if (!named)
            throw Refusal::invalid(std::string(ConversationRef::unknownForm));
        const ConversationRef thread = named->canonical();
        // Enrolment later cancels unsent actions only, so an open submission would outlive it
        // beside the queue's own work; it is therefore refused before the queue hears of the
        // command.
        if (std::ranges::any_of(state_.store().actions(), [&](const ContinuationAction& action) {
                return openSubmission(action, thread);
            })) {
            throw Refusal::invalid(reconcileFirstText);
        }
    }
    // Held until the coroutine ends, a failure included, so it covers the refresh as well as the
    // command; arm does nothing meanwhile.
    const RaisedFlag inFlight = ownership_.commandUnderWay();
    co_await with_.workQueue->command(work.command, state_.store().configuration());
    co_await refreshAfterQueueCommand();
    co_return state_.store().published();
}

asio::awaitable<void> WorkerCommandHandler::refreshAfterQueueCommand() {
    // The order matters: cancelEnrolled reads the ownership just refreshed, and with the old sets
    // it would miss the actions of a chat enrolled by this very command.
    co_await ownership_.refresh(*with_.workQueue);
    ownership_.cancelEnrolled();
    state_.store().setWorkQueue(co_await with_.workQueue->snapshot(queuePage_));
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::WorkPage& page) {
    // A negative offset becomes 0. The value is kept even without a queue, and refreshes after
    // later queue commands reuse it.
    queuePage_ = std::max<std::int64_t>(0, page.page);
    if (with_.workQueue)
        state_.store().setWorkQueue(co_await with_.workQueue->snapshot(queuePage_));
    else
        state_.store().setWorkQueue(std::nullopt);
    co_return state_.store().published();
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::WorkCurrent&) {
    // The assignment goes into this copy only, so the store's published snapshot is unchanged.
    // Without a queue the copy is returned as it is.
    WorkerSnapshot answer = state_.store().published();
    if (with_.workQueue)
        answer.workAssignment = co_await with_.workQueue->assignment();
    co_return answer;
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::WorkAssigned& assigned) {
    WorkerSnapshot answer = state_.store().published();
    if (with_.workQueue)
        answer.workAssignment = co_await with_.workQueue->assignment(assigned.taskID, assigned.runID);
    co_return answer;
}

asio::awaitable<WorkerSnapshot> WorkerCommandHandler::handle(const workerCommand::WorkHistory& history) {
    // As with the assignments, the history is added to the answer alone and not kept in the store.
    WorkerSnapshot answer = state_.store().published();
    if (with_.workQueue)
        answer.workHistory = co_await with_.workQueue->history(history.taskID, history.runID, history.offset);
    co_return answer;
}

} // namespace corvane
