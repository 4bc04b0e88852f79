/*
 * Takes one turn for one Cursor chat through a fixed series of checks, saves an intent for it and
 * then hands it to one of three routes. The checks read the shared backend state after a forced
 * refresh, and they run without suspending up to the saved intent, so what they established still
 * holds when it is written. A desktop chat goes to the desktop app, a marked or leased turn to a
 * managed run, and the rest to the chat's original terminal. The desktop route also writes its
 * outcome back into the saved intent.
 */
#include "engine/cursor/CursorDispatch.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "networking/codex/CodexQueueError.hpp"

#include <algorithm>

namespace corvane {
namespace {

// The dispatch history keeps every unreconciled intent and this many reconciled ones, and takes
// no new intent once it holds the larger number.
constexpr std::size_t keptReconciledIntents = 20;
constexpr std::size_t maximumIntents = 100;
// Counted from the moment the allowance was observed, not from the send: a reading already 20 old
// when it is used leaves the route 40.
constexpr double admissionLifetime = 60;

// Drops surplus reconciled intents from the front of the list, where the oldest are because new
// ones are appended. With 23 reconciled the first three go; with 12 nothing does. An intent
// without an observed generation stays whatever its age, since its outcome is still open.
void pruneDispatchHistory(std::vector<CursorDispatchIntent>& dispatches) {
    const auto reconciled = std::ranges::count_if(
        dispatches, [](const CursorDispatchIntent& intent) { return intent.observedGeneration.has_value(); });
    auto surplus = reconciled > static_cast<std::ptrdiff_t>(keptReconciledIntents)
                       ? reconciled - static_cast<std::ptrdiff_t>(keptReconciledIntents)
                       : 0;
    // `surplus` is captured by reference because the algorithm may copy the predicate, and the
    // copies must share one countdown.
    std::erase_if(dispatches, [&](const CursorDispatchIntent& intent) {
        if (surplus == 0 || !intent.observedGeneration)
            return false;
        --surplus;
        return true;
    });
}

} // namespace

CursorDispatch::CursorDispatch(CursorBackendState& state, CursorSnapshotRefresh& refresh,
                               const CursorReadiness& readiness)
    : state_(state)
    , refresh_(refresh)
    , readiness_(readiness) {}

boost::asio::awaitable<void> CursorDispatch::send(const CursorTargetReference& chat,
                                                  const std::string& message,
                                                  const ContinuationConfiguration& configuration) {
    // 1. A fresh observation of the chat.
    CodexWorkState observed;
    std::optional<std::string> observationFailure;
    // Any standard exception from the refresh or the reading becomes a couldNotRun with the same
    // text, before anything has been stored.
    try {
        co_await refresh_.run(true);
        observed = readiness_.observedState(chat);
    } catch (const std::exception& error) {
        observationFailure = error.what();
    }
    if (observationFailure)
        throw CodexQueueError::couldNotRun(*observationFailure);

    // 2-3. The bound account and the installed executable.
    const std::optional<AgentTargetIdentity>& target = observed.thread.identity;
    // Checked after the refresh because a pause, a shutdown or an account change can run on the
    // strand while it is suspended. The chat's account, the signed-in account and the authorized
    // one must all be the same.
    if (state_.paused || state_.stopped || configuration.paused || configuration.stopped || !target ||
        !state_.account || state_.account->id != target->accountID ||
        state_.stored.authorizedAccountID != state_.account->id) {
        throw CodexQueueError::couldNotRun("Cursor dispatch is paused");
    }
    // Copies, because the desktop route suspends later and the shared account may be replaced
    // meanwhile. The references passed to deliverToDesktop point into this coroutine's frame,
    // which lasts until that call ends.
    const AgentTargetIdentity identity = *target;
    const CursorAccount account = *state_.account;
    const bool desktop = identity.surface == AgentExecutionSurface::desktop;
    if (identity.executable != state_.executable(identity.surface))
        throw CodexQueueError::couldNotRun("Cursor executable changed; obtain fresh session evidence");

    // 4-6. The lease, the caller's marker and the allowance admitted for this target.
    const bool leased = readiness_.hasValidQualification(identity, message);
    const std::optional<Uuid> markerID = DispatchMarker::dispatchID(message);
    std::optional<Date> admissionDeadline;
    // A desktop turn needs an admission even under a lease; a command-line turn needs one if it is
    // marked and has no lease. A turn for the original terminal needs none and goes without a
    // deadline.
    if (desktop || (markerID && !leased)) {
        // extract takes the admission out of the map, so one reading serves one attempt. It is
        // spent even when a check below or a later step refuses the turn.
        const auto admitted = state_.admissions.extract(identity);
        if (admitted.empty() || admitted.mapped().accountID != identity.accountID ||
            admitted.mapped().includedModelEligible != true ||
            !CursorReadingAge::admission().accepts(admitted.mapped().observedAt, state_.now())) {
            throw CodexQueueError::couldNotRun(
                "Cursor allowance expired before submission; obtain fresh capacity");
        }
        admissionDeadline = admitted.mapped().observedAt.advanced(admissionLifetime);
    }

    // 7-8. A chat between turns, on a qualified surface or under a lease.
    if (observed.phase == CodexWorkState::Phase::running || observed.phase == CodexWorkState::Phase::unknown)
        throw CodexQueueError::couldNotRun("Cursor must be known idle before sending another turn");
    const AgentCapability& capability = desktop ? state_.snapshot.desktop : state_.snapshot.cli;
    if (!capability.qualified && !leased)
        throw CodexQueueError::couldNotRun(capability.reason);

    // 9-11. The intent, saved before any route is tried.
    const Uuid intentID = markerID ? *markerID : state_.ids->next();
    // A caller's marker supplies the intent's id, so repeating a marked message finds the saved
    // intent and is rejected here instead of going out again.
    if (std::ranges::find(state_.stored.dispatches, intentID, &CursorDispatchIntent::id) !=
        state_.stored.dispatches.end())
        throw CodexQueueError::rejected("Cursor dispatch already has an intent; reconcile its receipt");
    const std::string wire = markerID ? message : DispatchMarker::marked(intentID, message);
    // Looked up before the erase below, because the intent has to keep the lease's permission
    // flag.
    const auto lease = state_.qualifications.find(chat);
    const CursorDispatchIntent intent{.id = intentID,
                                      .identity = identity,
                                      .message = message,
                                      .date = state_.now(),
                                      .qualification = leased,
                                      .providerVersion = state_.accountVersion(identity.surface),
                                      .permissionQualification = leased &&
                                                                 lease != state_.qualifications.end() &&
                                                                 lease->second.permission};
    // Changes are made on a copy, so a refusal for a full history leaves the stored registry as it
    // was.
    CursorRegistryState next = state_.stored;
    pruneDispatchHistory(next.dispatches);
    // Tested after pruning: 20 reconciled and 79 open intents make 99 and leave room for one more,
    // while 80 open ones make 100 and refuse the turn.
    if (next.dispatches.size() >= maximumIntents)
        throw CodexQueueError::couldNotRun("Cursor dispatch history needs review");
    next.dispatches.push_back(intent);
    state_.store(std::move(next));
    // The lease covers one turn. It goes once the intent is stored, so an error while storing
    // leaves it in place.
    state_.qualifications.erase(chat);

    // 13. The route.
    if (desktop) {
        co_await deliverToDesktop(intent, wire, admissionDeadline, account);
        co_return;
    }
    if (markerID || leased) {
        for (const CursorSessionObservation& session : state_.stored.sessions) {
            if (session.state.thread.id != chat || session.context.cursorRunID)
                continue;
            // Without evidence that its process ended, the interactive session still owns the chat.
            if (CursorReadiness::originalTerminalAvailable(session))
                throw CodexQueueError::couldNotRun("An interactive Cursor terminal still owns this chat");
        }
        state_.launcher.launch(identity, message, intentID, wire, admissionDeadline);
        co_return;
    }
    // An unmarked turn without a lease can go only to the terminal the chat was started in. A
    // refusal from here on leaves the intent saved, as it was stored before the route was chosen.
    const CursorSessionObservation* session = state_.session(chat);
    if (!session || !CursorReadiness::originalTerminalAvailable(*session))
        throw CodexQueueError::couldNotRun("The original Cursor terminal is unavailable");
    const std::shared_ptr<CursorTerminal> terminal = state_.connections.terminal;
    if (!terminal)
        throw Refusal::unavailable(std::string(CursorTerminal::unavailable));
    co_await terminal->submit(*session, wire);
}

// Delivers the turn, then records the result on the saved intent: the reason on failure, the
// submission time and the account's delivery proof on success.
boost::asio::awaitable<void> CursorDispatch::deliverToDesktop(const CursorDispatchIntent& intent,
                                                              const std::string& wire,
                                                              std::optional<Date> admissionDeadline,
                                                              const CursorAccount& account) {
    std::exception_ptr failure;
    std::string failureText;
    try {
        const std::shared_ptr<CursorDesktopApp> desktop = state_.connections.desktop;
        if (!desktop)
            throw Refusal::unavailable(std::string(CursorDesktopApp::unavailable));
        co_await desktop->deliver(intent.identity, wire, admissionDeadline);
    } catch (const std::exception& error) {
        // Kept as an exception_ptr so that the rethrow below preserves the original type, which
        // the backend's deliver() uses to decide what to translate.
        failure = std::current_exception();
        failureText = error.what();
    }
    // Other calls may have changed the registry meanwhile: the intent is found again by id.
    CursorRegistryState next = state_.stored;
    const auto found = std::ranges::find(next.dispatches, intent.id, &CursorDispatchIntent::id);
    if (failure) {
        // If the intent has gone, the reason is not recorded, but the caller still gets the
        // original error.
        if (found != next.dispatches.end()) {
            found->desktopFailureReason = failureText;
            state_.store(std::move(next));
        }
        std::rethrow_exception(failure);
    }
    // The app has already accepted the turn here, so this is a rejection that asks for
    // reconciling, not a couldNotRun that would read as nothing sent.
    if (found == next.dispatches.end())
        throw CodexQueueError::rejected(
            "Cursor Send returned without its durable intent; reconcile the chat");
    found->desktopSubmittedAt = state_.now();
    // Written into the same copy as the submission time, so a single store saves both.
    state_.deliveryProof(account).record(next);
    state_.store(std::move(next));
}

} // namespace corvane
