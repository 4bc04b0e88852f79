/*
 * Judges from the backend's shared state whether a Cursor chat can take work, and manages the
 * short leases that let a test prompt through earlier. Issuing a lease records the chat, its
 * latest turn, the prompt and the version; the later check compares all of them with the current
 * state, so a lease lapses as soon as one differs. The reported work state and the evidence of a
 * finished turn come from the same state, with live process lookups where a terminal may still
 * hold the chat.
 */
#include "engine/cursor/CursorReadiness.hpp"

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <algorithm>

namespace corvane {
namespace {

using Phase = CodexWorkState::Phase;

// A chat between turns, which a test prompt may reach.
bool isBetweenTurns(Phase phase) {
    // Any other phase counts as busy; a failed turn is over and so leaves the chat open to a
    // prompt.
    return phase == Phase::idle || phase == Phase::completed || phase == Phase::failed;
}

} // namespace

CursorReadiness::CursorReadiness(CursorBackendState& state)
    : state_(state) {}

// The executable is compared first, since evidence gathered under another one says nothing about
// the current one. A CLI target then gets the snapshot's general answer, while a desktop target
// also needs a qualified preflight stored under its full identity, so a preflight of one chat does
// not open another.
AgentCapability CursorReadiness::readiness(const AgentTargetIdentity& target) const {
    const bool desktop = target.surface == AgentExecutionSurface::desktop;
    if (target.executable != state_.executable(target.surface))
        return {false, "Cursor executable changed; obtain fresh session evidence"};
    if (!desktop)
        return state_.snapshot.cli;
    const auto preflight = state_.desktopPreflights.find(target);
    if (preflight == state_.desktopPreflights.end() || !preflight->second.qualified)
        return {false, "Select this exact Cursor desktop chat and pass its native preflight"};
    return state_.snapshot.desktop;
}

// Only a desktop target with a message can pass on a lease, and the lease does not replace the
// preflight: both are required. Without either, the general answer applies, so a surface that is
// already qualified needs no lease.
AgentCapability CursorReadiness::readiness(const AgentTargetIdentity& target,
                                           const std::optional<std::string>& sending) const {
    if (target.surface == AgentExecutionSurface::desktop && target.executable == state_.appExecutable() &&
        sending) {
        const auto preflight = state_.desktopPreflights.find(target);
        if (preflight != state_.desktopPreflights.end() && preflight->second.qualified &&
            hasValidQualification(target, *sending)) {
            return {true, "Bounded desktop test lease; fresh allowance admission still required"};
        }
    }
    return readiness(target);
}

// The account must be current, authorized and recently read, and the chat must still be between
// turns, before the lease itself is looked at. An account reading stamped ahead of the clock is
// refused here.
bool CursorReadiness::hasValidQualification(const AgentTargetIdentity& target,
                                            const std::string& message) const {
    if (state_.paused || state_.stopped || !state_.account ||
        state_.stored.authorizedAccountID != state_.account->id || target.accountID != state_.account->id ||
        !state_.accountAt || !CursorReadingAge::routingAccount().accepts(*state_.accountAt, state_.now())) {
        return false;
    }
    const CursorTargetReference chat = target.cursorTarget();
    const CodexWorkState* state = state_.chatState(chat);
    if (!state || !state->thread.known || state->thread.identity != target || !isBetweenTurns(state->phase))
        return false;
    const auto lease = state_.qualifications.find(chat);
    // Any new turn changes the latest turn and thereby ends the lease, which keeps a prompt from
    // being sent again on it. The lease's age limit excludes its end: at 59.9 s it is valid, at 60
    // s it is not. An update of Cursor ends it too, through the version.
    return lease != state_.qualifications.end() && lease->second.identity == target &&
           lease->second.baselineTurn == state->thread.latestTurn && lease->second.message == message &&
           CursorReadingAge::qualificationLease().accepts(lease->second.issuedAt, state_.now()) &&
           lease->second.version == state_.accountVersion(target.surface);
}

CodexWorkState CursorReadiness::observedState(const CursorTargetReference& chat) const {
    if (state_.snapshot.issue)
        throw Refusal::unavailable(*state_.snapshot.issue);
    const CodexWorkState* found = state_.chatState(chat);
    if (!found || !found->thread.known ||
        (found->thread.identity ? std::optional(found->thread.identity->accountID) : std::nullopt) !=
            state_.stored.authorizedAccountID) {
        throw Refusal::unavailable("Cursor session/account/workspace is unverified");
    }
    // The phase is changed on a copy, so the backend's own record keeps what was observed.
    CodexWorkState state = *found;
    // An interactive terminal session owns its chat until its recorded process is seen gone.
    const CursorSessionObservation* session = state_.session(chat);
    if (session && !session->context.cursorRunID && session->context.entrypoint == "cursor-cli") {
        // A failed phase is kept, so the failure stays visible even while the terminal is open. A
        // chat recorded as completed is reported as running here, which holds back managed work
        // until the terminal is gone.
        if (originalTerminalAvailable(*session) && state.phase != Phase::failed) {
            state.phase = Phase::running;
            state.thread.issue =
                "An interactive Cursor terminal owns this chat; close it before managed CLI work";
        }
    }
    // The thread carries its own phase text and final response, which must follow the possibly
    // changed phase.
    state.thread.phase = std::string(enumText(state.phase));
    state.thread.finalResponse = state.finalResponse;
    return state;
}

// Checks the prompt first, then the chat, then the approval test's history, and stores the lease
// only when all pass; a refusal leaves an earlier lease of the chat in place.
void CursorReadiness::issueQualification(const CursorTargetReference& chat, const std::string& message,
                                         bool permission, const std::optional<Uuid>& approvalTest) {
    // An approval test's ID takes precedence over the permission flag, and its prompt is built
    // from that ID. The caller's message must equal the expected prompt exactly.
    const std::string expected = approvalTest ? CursorQualificationPrompt::approvalTest(*approvalTest)
                                 : permission ? std::string(CursorQualificationPrompt::permission)
                                              : std::string(CursorQualificationPrompt::delivery);
    if (message != expected)
        throw Refusal::invalid("Only the bounded native qualification prompt may receive a test lease");
    const CodexWorkState* state = state_.chatState(chat);
    if (state_.paused || state_.stopped || !state || !state->thread.known || !isBetweenTurns(state->phase) ||
        !state->thread.identity || !state_.account ||
        state->thread.identity->accountID != state_.account->id) {
        throw Refusal::unavailable(std::string(unusableChat));
    }
    const CodexThreadState& thread = state->thread;
    const AgentTargetIdentity& identity = *thread.identity;
    // An approval check is for unarchived chats outside the CLI surface. It is refused if its ID
    // was already dispatched, or if any dispatch to this chat still has no observed generation,
    // because that one may yet arrive.
    if (approvalTest &&
        (identity.surface == AgentExecutionSurface::cli || thread.archived == true ||
         std::ranges::any_of(state_.stored.dispatches, [&](const CursorDispatchIntent& intent) {
             return intent.id == *approvalTest || (intent.identity == identity && !intent.observedGeneration);
         }))) {
        throw Refusal::unavailable(
            "This approval check has an existing or unconfirmed intent; do not replay it");
    }
    // A chat holds one lease at a time: a new one replaces the old and restarts its time. The
    // latest turn is kept as the baseline, even when there is none yet.
    state_.qualifications.insert_or_assign(
        chat, CursorQualificationLease{.identity = identity,
                                       .baselineTurn = thread.latestTurn,
                                       .message = message,
                                       .issuedAt = state_.now(),
                                       .permission = permission,
                                       .version = state_.accountVersion(identity.surface)});
}

// Gathers the evidence from strict to costly: account, observation, identity and stop hook are
// compared in memory or against the installation first, and a desktop chat is verified last.
bool CursorReadiness::isSourceStopped(const CursorTargetReference& chat,
                                      const std::optional<std::string>& expectedTurn) const {
    if (state_.stopped || !state_.account || state_.stored.authorizedAccountID != state_.account->id ||
        !state_.accountAt ||
        !CursorReadingAge::stopEvidenceAccount().accepts(*state_.accountAt, state_.now())) {
        return false;
    }
    // Only the chat's first observation is evidence.
    const CursorSessionObservation* session = state_.session(chat);
    if (!session)
        return false;
    const CodexThreadState& thread = session->state.thread;
    if (!thread.identity)
        return false;
    const AgentTargetIdentity& identity = *thread.identity;
    const bool desktop = identity.surface == AgentExecutionSurface::desktop;
    // Each surface has its own version, and the stop hook's must equal the one for this chat's
    // surface. A hook seen before an update therefore no longer proves a stop.
    const std::string& version = desktop ? state_.account->desktopVersion : state_.account->cliVersion;
    const auto phase = session->state.phase;
    // A missing turn, an empty turn or an unknown hook version each ends in false, as does a turn
    // other than the expected one when the caller names it.
    if (identity.accountID != state_.account->id || identity.provider != AgentProvider::cursor ||
        identity.owner != state_.registry.owner() || identity.dataRoot != state_.registry.dataRoot() ||
        !thread.known || !thread.latestTurn || thread.latestTurn->empty() ||
        (expectedTurn && thread.latestTurn != expectedTurn) ||
        (phase != CodexWorkState::Phase::completed && phase != CodexWorkState::Phase::failed) ||
        !session->stopHookVersion || session->stopHookVersion->empty() ||
        *session->stopHookVersion == "unknown" || *session->stopHookVersion != version ||
        !state_.installation.matchesHookExecutable(session->context.agentExecutable, identity.surface) ||
        identity.executable != state_.executable(identity.surface)) {
        return false;
    }
    if (!desktop)
        return true;
    // A verification that throws a standard exception counts as no evidence, so the caller sees
    // false and not an error.
    try {
        return state_.installation.verifyDesktopTarget(identity);
    } catch (const std::exception&) {
        return false;
    }
}

// Missing process data counts as available, since nothing shows that the terminal has closed.
// Otherwise the birth key guards against a reused process ID: a new process under the old number
// does not count.
bool CursorReadiness::originalTerminalAvailable(const CursorSessionObservation& session) {
    if (!session.terminalProcess || !session.terminalProcessBirth)
        return true;
    const std::optional<CursorProcessIdentity> process = lookupCursorProcess(*session.terminalProcess);
    return process && process->key() == *session.terminalProcessBirth;
}

} // namespace corvane
