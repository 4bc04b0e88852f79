// The backend's dispatch: one turn sent to one Cursor chat through the desktop app, a managed
// command-line run or the chat's original terminal, always recorded as a durable intent first.

#include "domain/core/DispatchMarker.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/cursor/CursorProcessLookup.hpp"
#include "platform/RandomIdSource.hpp"

#include <algorithm>

namespace corvane {
namespace {

// The dispatch history keeps every unreconciled intent and this many reconciled ones, and takes
// no new intent once it holds the larger number.
constexpr std::size_t keptReconciledIntents = 20;
// Dispatch prunes first and then refuses at this size, so the limit mostly bounds unreconciled
// intents: 20 reconciled plus 79 unreconciled leave room for one more, while 20 plus 80 refuse the
// next.
constexpr std::size_t maximumIntents = 100;
// Counted from the moment the allowance was observed, not from the dispatch: a reading taken at t
// gives the deadline t + 60, however late the send begins.
constexpr double admissionLifetime = 60;

// Drops reconciled intents from the front of the list. New intents are appended, so the front
// holds the oldest. With 25 reconciled, surplus is 5 and the first five of them go; with 20 or
// fewer, nothing is removed.
void pruneDispatchHistory(std::vector<CursorDispatchIntent>& dispatches) {
    const auto reconciled = std::ranges::count_if(
        dispatches, [](const CursorDispatchIntent& intent) { return intent.observedGeneration.has_value(); });
    auto surplus = reconciled > static_cast<std::ptrdiff_t>(keptReconciledIntents)
                       ? reconciled - static_cast<std::ptrdiff_t>(keptReconciledIntents)
                       : 0;
    // The surplus is captured by reference because the predicate may be copied inside the
    // algorithm; a captured copy would not share the countdown. Intents without an observed
    // generation are kept whatever the surplus.
    std::erase_if(dispatches, [&](const CursorDispatchIntent& intent) {
        if (surplus == 0 || !intent.observedGeneration)
            return false;
        --surplus;
        return true;
    });
}

} // namespace

// Reports false only when a recorded process is shown to be gone. A session lacking either the
// process or its birth counts as available.
bool CursorExecutionBackend::originalTerminalAvailable(const CursorSessionObservation& session) {
    if (!session.terminalProcess || !session.terminalProcessBirth)
        return true;
    // A process number can be reused after the process exits, so finding a live process is not
    // enough. Its key must also equal the birth recorded with the session.
    const std::optional<CursorProcessIdentity> process = lookupCursorProcess(*session.terminalProcess);
    return process && process->key() == *session.terminalProcessBirth;
}

asio::awaitable<void> CursorExecutionBackend::deliver(std::string chatKey, std::string message,
                                                      ContinuationConfiguration configuration) {
    // The closure owns the texts and the configuration while dispatch borrows them by reference,
    // so the closure has to live until the awaited dispatch has finished.
    return onStrand([this, chatKey = std::move(chatKey), message = std::move(message),
                     configuration = std::move(configuration)]() -> asio::awaitable<void> {
        co_await dispatch(chatKey, message, configuration);
    });
}

// Every check up to the save can refuse without leaving an intent. From the save on, the intent
// stays even if the route fails, so a repeated marker is rejected instead of being sent twice.
// Callers must already be on the strand.
asio::awaitable<void> CursorExecutionBackend::dispatch(const std::string& chatKey, const std::string& message,
                                                       const ContinuationConfiguration& configuration) {
    // 1. A fresh observation of the chat.
    CodexWorkState observed;
    std::optional<std::string> observationFailure;
    try {
        // The refresh has to come first, because observedState only reads what is already held and
        // would otherwise judge the chat by an older reading.
        co_await refreshOnStrand(true);
        observed = observedState(chatKey);
    } catch (const std::exception& error) {
        // The text is copied because the exception ends with its handler. Both a failed refresh
        // and a refused observation thus reach the caller as couldNotRun.
        observationFailure = error.what();
    }
    if (observationFailure)
        throw CodexQueueError::couldNotRun(*observationFailure);

    // 2-3. The bound account and the installed executable.
    const std::optional<AgentTargetIdentity>& target = observed.thread.identity;
    // The target and the account are tested before they are dereferenced further on. The bound
    // account, the chat's account and the authorized account must all be the same one.
    if (paused_ || stopped_ || configuration.paused || configuration.stopped || !target || !account_ ||
        account_->id != target->accountID || stored_.authorizedAccountID != account_->id) {
        throw CodexQueueError::couldNotRun("Cursor dispatch is paused");
    }
    const AgentTargetIdentity identity = *target;
    // A copy, since deliverToDesktop still uses the account after a suspension, when the member
    // may have changed.
    const CursorAccount account = *account_;
    const bool desktop = identity.surface == AgentExecutionSurface::desktop;
    // The chat's surface chooses which installed executable has to match the one recorded in its
    // identity.
    if (identity.executable != (desktop ? appExecutable() : cliExecutable()))
        throw CodexQueueError::couldNotRun("Cursor executable changed; obtain fresh session evidence");

    // 4-6. The lease, the caller's marker and the allowance admitted for this target.
    const bool leased = hasValidQualification(identity, message);
    const std::optional<Uuid> markerID = DispatchMarker::dispatchID(message);
    std::optional<Date> admissionDeadline;
    // Desktop turns need an admitted allowance even under a lease. On the command line only a
    // marked message without a lease needs one; the other cases leave the deadline empty.
    if (desktop || (markerID && !leased)) {
        // Extracting removes the admission, so it serves one attempt. It is spent even when a
        // later check refuses the turn, and a retry needs a new one.
        const auto admitted = admissions_.extract(identity);
        if (admitted.empty() || admitted.mapped().accountID != identity.accountID ||
            admitted.mapped().includedModelEligible != true ||
            !CursorReadingAge::admission().accepts(admitted.mapped().observedAt, now())) {
            throw CodexQueueError::couldNotRun(
                "Cursor allowance expired before submission; obtain fresh capacity");
        }
        admissionDeadline = admitted.mapped().observedAt.advanced(admissionLifetime);
    }

    // 7-8. A chat between turns, on a qualified surface or under a lease.
    if (observed.phase == CodexWorkState::Phase::running || observed.phase == CodexWorkState::Phase::unknown)
        throw CodexQueueError::couldNotRun("Cursor must be known idle before sending another turn");
    // A lease replaces only the surface's general qualification. The idle check above and the
    // desktop allowance still apply to a leased prompt.
    const AgentCapability& capability = desktop ? value_.desktop : value_.cli;
    if (!capability.qualified && !leased)
        throw CodexQueueError::couldNotRun(capability.reason);

    // 9-11. The intent, saved before any route is tried.
    const Uuid intentID = markerID.value_or(platform::randomUuid());
    // A marker already in the history means this dispatch was attempted before. It is rejected
    // whatever became of that attempt, since sending again could produce a second turn.
    if (std::ranges::find(stored_.dispatches, intentID, &CursorDispatchIntent::id) !=
        stored_.dispatches.end())
        throw CodexQueueError::rejected("Cursor dispatch already has an intent; reconcile its receipt");
    // The marker travels in the text that is sent, while the intent keeps the caller's text. A
    // message that arrives marked is not marked a second time.
    const std::string wire = markerID ? message : DispatchMarker::marked(intentID, message);
    // Looked up again because the validity check returns only a yes or no, and the permission flag
    // is stored in the lease itself. The flag counts only if the lease was also valid for this
    // message.
    const auto lease = qualifications_.find(chatKey);
    const CursorDispatchIntent intent{.id = intentID,
                                      .identity = identity,
                                      .message = message,
                                      .date = now(),
                                      .qualification = leased,
                                      .providerVersion = accountVersion(identity.surface),
                                      .permissionQualification = leased && lease != qualifications_.end() &&
                                                                 lease->second.permission};
    // Changes are made to a copy. If the history is full or the save throws, stored_ keeps its
    // former content and nothing has been sent.
    CursorRegistryState next = stored_;
    pruneDispatchHistory(next.dispatches);
    if (next.dispatches.size() >= maximumIntents)
        throw CodexQueueError::couldNotRun("Cursor dispatch history needs review");
    next.dispatches.push_back(intent);
    // Saving before the route means that an interruption can leave an intent without a turn, but
    // not a turn without its intent.
    registry_.save(next);
    stored_ = std::move(next);
    // The lease is used up by this attempt even if the route below fails. The iterator found above
    // must not be used after this line.
    qualifications_.erase(chatKey);

    // 13. The route.
    if (desktop) {
        co_await deliverToDesktop(intent, wire, admissionDeadline, account);
        co_return;
    }
    // A marked or leased command-line turn becomes a managed run. An unmarked one without a lease
    // goes to the chat's original terminal.
    if (markerID || leased) {
        // Every session of the chat is checked, not just the first, because one live interactive
        // session is enough to block the run. Sessions that belong to managed runs are passed
        // over.
        for (const CursorSessionObservation& session : stored_.sessions) {
            if (session.state.thread.id != chatKey || session.context.cursorRunID)
                continue;
            // Without evidence that its process ended, the interactive session still owns the chat.
            if (originalTerminalAvailable(session))
                throw CodexQueueError::couldNotRun("An interactive Cursor terminal still owns this chat");
        }
        // The intent's id goes to the run as well; markAllowed later relies on a run id that
        // equals an intent id. Unlike the other two routes, this call is not awaited.
        runs_.launch(identity, message, intentID, wire, admissionDeadline);
        co_return;
    }
    const auto session =
        std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& candidate) {
            return candidate.state.thread.id == chatKey;
        });
    if (session == stored_.sessions.end() || !originalTerminalAvailable(*session))
        throw CodexQueueError::couldNotRun("The original Cursor terminal is unavailable");
    co_await closures_.terminalDelivery(*session, wire);
}

// Sends the turn and then records the outcome on the intent that dispatch saved: a failure reason,
// or the submission time.
asio::awaitable<void> CursorExecutionBackend::deliverToDesktop(const CursorDispatchIntent& intent,
                                                               const std::string& wire,
                                                               std::optional<Date> admissionDeadline,
                                                               const CursorAccount& account) {
    // Holds the failure beyond its handler, so that the reason can be saved before the same
    // exception is thrown on.
    std::exception_ptr failure;
    std::string failureText;
    try {
        co_await closures_.desktopDelivery(intent.identity, wire, admissionDeadline);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        failureText = error.what();
    }
    // Other calls may have changed the registry meanwhile: the intent is found again by id.
    CursorRegistryState next = stored_;
    const auto found = std::ranges::find(next.dispatches, intent.id, &CursorDispatchIntent::id);
    if (failure) {
        // If the intent is no longer in the registry, there is nowhere to record the reason, and
        // the delivery failure is still thrown.
        if (found != next.dispatches.end()) {
            found->desktopFailureReason = failureText;
            registry_.save(next);
            stored_ = std::move(next);
        }
        std::rethrow_exception(failure);
    }
    if (found == next.dispatches.end())
        throw CodexQueueError::rejected(
            "Cursor Send returned without its durable intent; reconcile the chat");
    // The submission time is set before matching so that the matcher works on the updated intent,
    // and a single save covers both changes.
    found->desktopSubmittedAt = now();
    matchDispatchIntents(next, account);
    registry_.save(next);
    stored_ = std::move(next);
}

} // namespace corvane
