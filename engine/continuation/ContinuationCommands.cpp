/*
 * Performs the worker commands on the continuation engine and answers each with a snapshot.
 * command() moves the work onto the strand, perform() checks that the engine is active and its
 * storage writable, and the command's type then picks one handle() overload. The handlers share
 * the configuration and action list in value_, and some raise recoveryRequested_ to ask for
 * recovery. An attached queue is optional, and awaiting it or a scan suspends the handler, so some
 * checks are repeated afterwards.
 */
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/RaisedFlag.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace corvane {
namespace {

const std::string corvaneStoppingText = "Corvane is stopping";
const std::string storageUnavailableText = "Continuation storage is unavailable";
const std::string desktopSetupElsewhereText = "Desktop setup commands belong to the app runtime";
const std::string routingElsewhereText = "Routing commands require the app-owned account runtime";
const std::string codexHomeFixedText = "Changing Codex home requires a separate worker journal";
const std::string delayOutOfRangeText = "Choose a delay from 1 to 1440 minutes";
const std::string cannotUnsendText = "This action may already have been submitted; it cannot be unsent";
const std::string cannotExpediteText = "Only an unsent retry can be resumed now";
const std::string confirmStoppedText =
    "Confirm that the submitted turn and its tools stopped before releasing its reservation";
const std::string queueBusyText = "Work queue is unavailable or another queue command is in progress";
const std::string reconcileFirstText =
    "Reconcile this chat's existing Continue submission before enrolling it";
// These three are stored as the reason of an action; the texts above are thrown as refusals.
const std::string cancelledByOwnerText = "Cancelled by owner";
const std::string earlierRetryText = "Owner requested an earlier retry";
const std::string releasedWithoutReplayText =
    "Recorded turns verified stopped; delivery history retained without replay";

// The commands that change the configuration invalidate an attached queue's preflight first.
bool invalidatesPreflight(const WorkerCommand& command) {
    // ResolveContinuation invalidates the preflight too, but is not listed here because it does so
    // itself, once the release is recorded.
    return std::holds_alternative<workerCommand::Configure>(command) ||
           std::holds_alternative<workerCommand::Pause>(command) ||
           std::holds_alternative<workerCommand::PauseUntil>(command) ||
           std::holds_alternative<workerCommand::Stop>(command) ||
           std::holds_alternative<workerCommand::Resume>(command);
}

// Whether the action is a submission to the conversation (by its stored key) that has not been
// released: the intent recorded and the outcome unknown, or sent and not finished.
bool openSubmission(const ContinuationAction& action, std::string_view key) {
    // A finish time closes a submission whatever its state, which is how a release by the owner
    // lets the chat be enrolled again.
    if (!text::canonicallyEqual(action.thread, key) || action.executionFinishedAt)
        return false;
    // A dispatching action counts even without a submission time, since its message may already be
    // out. A queued or uncertain one counts only with that time, and a resumed one does not count.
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
    // Holds copies, so the caller can record each member without disturbing the list it walks.
    std::vector<ContinuationAction> group;
    if (named.state == ContinuationState::resumed) {
        for (const ContinuationAction& action : actions) {
            // With unfinished resumed deliveries A at 10:00, B at 10:05 and C at 10:10 to one chat
            // and account context, naming B yields A, then B; C stays open. The named action must
            // have a submission time, which the caller checks before it gets here.
            if (action.id != named.id && text::canonicallyEqual(action.thread, named.thread) &&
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

// The pointer leads into the given list and is good only until that list changes; it is null when
// no action has the id.
const ContinuationAction* findAction(const std::vector<ContinuationAction>& actions, const Uuid& id) {
    const auto found = std::ranges::find(actions, id, &ContinuationAction::id);
    return found == actions.end() ? nullptr : &*found;
}

} // namespace

void ContinuationEngine::requireActive() const {
    if (!active_)
        throw Refusal::unavailable(corvaneStoppingText);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::command(WorkerCommand command) {
    // The command moves into the closure because command() returns before the work is done, and
    // its own parameter ends with it.
    return onStrand([this, command = std::move(command)]() mutable -> asio::awaitable<WorkerSnapshot> {
        co_return co_await perform(std::move(command));
    });
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::perform(WorkerCommand command) {
    requireActive();
    // Checked before the dispatch, so even a plain Snapshot is refused while storage cannot be
    // written. The recorded issue, if there is one, is given as the reason.
    if (!writable_)
        throw Refusal::unavailable(value_.issue.value_or(storageUnavailableText));
    if (with_.workQueue && invalidatesPreflight(command)) {
        // Invalidated even when the command is refused afterwards.
        co_await with_.workQueue->invalidatePreflight();
        // The engine may have stopped while the queue was awaited.
        requireActive();
    }
    // The handler gets a reference into `command`, which lives in this coroutine's frame; awaiting
    // the handler here keeps that frame alive until it is done.
    co_return co_await std::visit([this](const auto& payload) { return handle(payload); }, command);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Snapshot&) {
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::CancelApproval&) {
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::ApprovalShown&) {
    co_return published();
}

// The application shows its dashboard itself; the engine has nothing to do but answer.
asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::ShowDashboard&) {
    co_return published();
}

// The visit in perform() needs an overload for each command type, so those handled elsewhere are
// refused here. With no co_await or co_return this is a plain function: it throws during the visit
// itself, and perform() passes the refusal on.
asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::ConnectCodexDesktop&) {
    throw Refusal::invalid(desktopSetupElsewhereText);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::PrepareCodexDesktopChat&) {
    throw Refusal::invalid(desktopSetupElsewhereText);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Cursor&) {
    throw Refusal::invalid(desktopSetupElsewhereText);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Routing&) {
    throw Refusal::invalid(routingElsewhereText);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Discover&) {
    ContinuationScan scan = co_await with_.scan(value_.configuration);
    // A scan that ends after the engine stopped is dropped before it can change any state.
    requireActive();
    // Published first, because the next line moves the threads out of the scan.
    publishScan(scan);
    activityChats_ = std::move(scan.threads);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Configure& configure) {
    ContinuationConfiguration next = configure.configuration;
    // The journal belongs to one Codex home, so another one is refused before any part of the new
    // configuration is adopted.
    if (!text::canonicallyEqual(next.codexHome, journal_.codexHome()))
        throw Refusal::invalid(codexHomeFixedText);
    // Values out of range are corrected, not refused: a retry of 0 minutes becomes 1 and 5000
    // becomes 1440; a countdown of 1 second becomes 2 and 90 becomes 60.
    next.retryMinutes = std::clamp<std::int64_t>(next.retryMinutes, 1, 1440);
    next.countdownSeconds = std::clamp<std::int64_t>(next.countdownSeconds, 2, 60);
    next.stopped = value_.configuration.stopped;
    // Compared with the executable still in force, so this has to come before adopt().
    if (!text::canonicallyEqual(next.executable, value_.configuration.executable)) {
        recoveryRequested_ = true;
        if (with_.workQueue)
            co_await with_.workQueue->invalidateBillingVerification();
    }
    requireActive();
    // A copy, taken before adopt(), so that the switches can be compared with their earlier values
    // below.
    const ContinuationConfiguration previous = value_.configuration;
    adopt(next);
    // Only the change to on counts; sending true again while it is already true requests no
    // recovery.
    const bool cursorSwitchedOn =
        next.cursorRecoveryEnabled == true && previous.cursorRecoveryEnabled != true;
    if ((!previous.enabled && next.enabled) || cursorSwitchedOn)
        recoveryRequested_ = true;
    if (!(next.enabled && next.cursorRecoveryEnabled == true)) {
        // Hold pass: automatic retries of conversations that automatic resuming no longer covers
        // wait, unsent; the owner's own sends are left alone.
        for (const ContinuationAction& action : std::vector(value_.actions)) {
            // A failure id marks an automatic retry. An action already waiting with the held
            // reason is skipped, so repeating a Configure does not update it again. The loop runs
            // over a copy of the list because update() changes actions.
            if (action.failureID && isUnsent(action.state) && !next.recoveryEnabled(action.thread) &&
                !(action.state == ContinuationState::waiting &&
                  text::canonicallyEqual(action.reason, continuation::retryHeld))) {
                update(action, ContinuationState::waiting, std::string(continuation::retryHeld));
            }
        }
    }
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Send& request) {
    // A delay of 0 minutes means without delay; Schedule takes the same path with its own delay.
    co_await send(request.thread, request.message, 0);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Schedule& schedule) {
    // Refused, not clamped as in Configure: 1 and 1440 pass, 0 and 1441 do not.
    if (schedule.minutes < 1 || schedule.minutes > 1440)
        throw Refusal::invalid(delayOutOfRangeText);
    co_await send(schedule.thread, schedule.message, schedule.minutes);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Cancel& cancel) {
    const ContinuationAction* action = findAction(value_.actions, cancel.id);
    // An unknown id and an action that is no longer unsent get the same refusal.
    if (!action || !isUnsent(action->state))
        throw Refusal::invalid(cannotUnsendText);
    update(*action, ContinuationState::cancelled, cancelledByOwnerText);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Expedite& expedite) {
    const ContinuationAction* action = findAction(value_.actions, expedite.id);
    if (!action || !isUnsent(action->state))
        throw Refusal::invalid(cannotExpediteText);
    // Nothing is sent here. The copy keeps its state and becomes due now, and the old retry time
    // is cleared so that it does not stand beside the new due time.
    ContinuationAction earlier = *action;
    earlier.due = clock_.now();
    earlier.retryAt.reset();
    earlier.reason = earlierRetryText;
    earlier.date = clock_.now();
    record(earlier);
    co_return published();
}

asio::awaitable<WorkerSnapshot>
ContinuationEngine::handle(const workerCommand::ResolveContinuation& resolve) {
    // The owner has to state that the turn has stopped; the engine does not find that out here.
    if (!resolve.stopped)
        throw Refusal::invalid(confirmStoppedText);
    const ContinuationAction* action = findAction(value_.actions, resolve.id);
    // The submission time is required because releaseGroup() reads it for a resumed action. A
    // dispatching action cannot be released this way.
    if (!action || !action->submittedAt || action->executionFinishedAt ||
        !(action->state == ContinuationState::queued || action->state == ContinuationState::uncertain ||
          action->state == ContinuationState::resumed)) {
        throw Refusal::invalid(confirmStoppedText);
    }
    for (ContinuationAction member : releaseGroup(value_.actions, *action)) {
        // The state stays as it was; the finish time alone marks the release, and the message is
        // not sent again.
        member.executionFinishedAt = clock_.now();
        member.reason = releasedWithoutReplayText;
        record(member);
    }
    if (with_.workQueue)
        co_await with_.workQueue->invalidatePreflight();
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Pause& pause) {
    ContinuationConfiguration next = value_.configuration;
    next.paused = pause.paused;
    // Cleared in both directions, so a pause set here does not inherit the end time of an earlier
    // PauseUntil.
    next.pauseUntil.reset();
    adopt(next);
    if (!pause.paused)
        recoveryRequested_ = true;
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::PauseUntil& pause) {
    ContinuationConfiguration next = value_.configuration;
    next.paused = true;
    next.pauseUntil = pause.until;
    adopt(next);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Stop&) {
    ContinuationConfiguration next = value_.configuration;
    next.stopped = true;
    adopt(next);
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Resume&) {
    ContinuationConfiguration next = value_.configuration;
    // Pause with false carries `stopped` over unchanged, so it does not restart a stopped engine;
    // this command clears both flags.
    next.stopped = false;
    next.paused = false; // pauseUntil stays as it was
    adopt(next);
    recoveryRequested_ = true;
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::Work& work) {
    // A second queue command is refused while one is awaited, not lined up behind it.
    if (!with_.workQueue || queueCommandInFlight_)
        throw Refusal::unavailable(queueBusyText);
    if (const auto* enroll = std::get_if<workQueueCommand::Enroll>(&work.command)) {
        // The key is made canonical first, so that another spelling of the same thread still
        // matches the stored actions.
        const std::string key = ConversationRef::parse(enroll->thread).canonical().key();
        if (std::ranges::any_of(value_.actions, [&](const ContinuationAction& action) {
                return openSubmission(action, key);
            })) {
            throw Refusal::invalid(reconcileFirstText);
        }
    }
    // No await lies between the test of the flag and this line, so two commands cannot both pass.
    // It is held to the end of the handler and so covers the refresh too.
    const RaisedFlag inFlight(queueCommandInFlight_);
    co_await with_.workQueue->command(work.command, value_.configuration);
    co_await refreshAfterQueueCommand();
    co_return published();
}

asio::awaitable<void> ContinuationEngine::refreshAfterQueueCommand() {
    // The caller has made sure that a queue is attached. The thread lists are renewed before
    // cancelEnrolled(), and the snapshot comes last, for the page that WorkPage last chose.
    ownedThreads_ = co_await with_.workQueue->ownedThreads();
    recoverySources_ = co_await with_.workQueue->recoverySources();
    cancelEnrolled();
    value_.workQueue = co_await with_.workQueue->snapshot(queuePage_);
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::WorkPage& page) {
    // A negative page becomes 0. The page is remembered, so later queue commands refresh the same
    // one.
    queuePage_ = std::max<std::int64_t>(0, page.page);
    if (with_.workQueue)
        value_.workQueue = co_await with_.workQueue->snapshot(queuePage_);
    else
        value_.workQueue.reset();
    co_return published();
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::WorkCurrent&) {
    // The assignment goes into a local copy, so it reaches this caller without staying in the
    // engine's own snapshot. The rest of the answer dates from before the await.
    WorkerSnapshot answer = published();
    if (with_.workQueue)
        answer.workAssignment = co_await with_.workQueue->assignment();
    co_return answer;
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::WorkAssigned& assigned) {
    WorkerSnapshot answer = published();
    if (with_.workQueue)
        answer.workAssignment = co_await with_.workQueue->assignment(assigned.taskID, assigned.runID);
    co_return answer;
}

asio::awaitable<WorkerSnapshot> ContinuationEngine::handle(const workerCommand::WorkHistory& history) {
    WorkerSnapshot answer = published();
    // Without a queue the answer is the published snapshot as it stands, not a refusal as for
    // Work.
    if (with_.workQueue)
        answer.workHistory = co_await with_.workQueue->history(history.taskID, history.runID, history.offset);
    co_return answer;
}

} // namespace corvane
