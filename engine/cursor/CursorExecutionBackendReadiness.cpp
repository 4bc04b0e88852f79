// The backend's target readiness and qualification leases: whether an exact Cursor chat can take
// work, its work state as the work queue should see it, and the short leases that let one bounded
// test prompt reach a chat whose surface is not qualified yet.

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"

#include <algorithm>

namespace corvane {
namespace {

using Phase = CodexWorkState::Phase;

// A chat between turns, which a test prompt may reach.
bool isBetweenTurns(Phase phase) {
    // Running and unknown are not accepted: an unknown chat might be in the middle of a turn.
    return phase == Phase::idle || phase == Phase::completed || phase == Phase::failed;
}

} // namespace

asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target) {
    return onStrand([this, target = std::move(target)]() -> asio::awaitable<AgentCapability> {
        co_return targetReadiness(target);
    });
}

// Takes the text about to be sent as well, because a test lease is valid for one exact message.
asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target,
                                                                   std::optional<std::string> sending) {
    return onStrand([this, target = std::move(target),
                     sending = std::move(sending)]() -> asio::awaitable<AgentCapability> {
        co_return targetReadiness(target, sending);
    });
}

asio::awaitable<CodexWorkState> CursorExecutionBackend::observe(std::string chatKey,
                                                                ContinuationConfiguration /*configuration*/) {
    return onStrand([this, chatKey = std::move(chatKey)]() -> asio::awaitable<CodexWorkState> {
        // Refreshes before reading, so the caller gets a current state or the exception that
        // explains why there is none.
        co_await refreshOnStrand(true);
        co_return observedState(chatKey);
    });
}

asio::awaitable<void> CursorExecutionBackend::prepareQualification(std::string chatKey, std::string message,
                                                                   bool permission,
                                                                   std::optional<Uuid> approvalTest) {
    return onStrand([this, chatKey = std::move(chatKey), message = std::move(message), permission,
                     approvalTest]() -> asio::awaitable<void> {
        issueQualification(chatKey, message, permission, approvalTest);
        co_return;
    });
}

// Requires a bound account, since account_ is dereferenced unchecked; callers test it first. The
// reference points into account_ and must not be kept after the account changes.
const std::string& CursorExecutionBackend::accountVersion(AgentExecutionSurface surface) const {
    return surface == AgentExecutionSurface::cli ? account_->cliVersion : account_->desktopVersion;
}

// The executable is compared first, so a changed installation is reported before anything else.
// The command line then needs only its surface capability, while a desktop chat also needs a
// preflight of its own.
AgentCapability CursorExecutionBackend::targetReadiness(const AgentTargetIdentity& target) const {
    const bool desktop = target.surface == AgentExecutionSurface::desktop;
    if (target.executable != (desktop ? appExecutable() : cliExecutable()))
        return {false, "Cursor executable changed; obtain fresh session evidence"};
    if (!desktop)
        return value_.cli;
    // Looked up by the full identity, so a preflight passed by one chat does not open another.
    const auto preflight = desktopPreflights_.find(target);
    if (preflight == desktopPreflights_.end() || !preflight->second.qualified)
        return {false, "Select this exact Cursor desktop chat and pass its native preflight"};
    return value_.desktop;
}

// Lets a leased desktop prompt through while the surface itself is unqualified. In other cases,
// including a missing text or a command-line chat, the ordinary readiness decides.
AgentCapability CursorExecutionBackend::targetReadiness(const AgentTargetIdentity& target,
                                                        const std::optional<std::string>& sending) const {
    if (target.surface == AgentExecutionSurface::desktop && target.executable == appExecutable() && sending) {
        const auto preflight = desktopPreflights_.find(target);
        if (preflight != desktopPreflights_.end() && preflight->second.qualified &&
            hasValidQualification(target, *sending)) {
            return {true, "Bounded desktop test lease; fresh allowance admission still required"};
        }
    }
    return targetReadiness(target);
}

// Both readiness and dispatch ask this. It only reads, so asking does not use up the lease;
// dispatch erases it once the intent is saved.
bool CursorExecutionBackend::hasValidQualification(const AgentTargetIdentity& target,
                                                   const std::string& message) const {
    if (paused_ || stopped_ || !account_ || stored_.authorizedAccountID != account_->id ||
        target.accountID != account_->id || !accountAt_ ||
        !CursorReadingAge::routingAccount().accepts(*accountAt_, now())) {
        return false;
    }
    const std::string key = target.key();
    const auto state = states_.find(key);
    // Reads the held state directly, without the terminal ownership that observedState adds. A
    // lease can therefore be valid while dispatch still refuses the chat as running.
    if (state == states_.end() || !state->second.thread.known || state->second.thread.identity != target ||
        !isBetweenTurns(state->second.phase)) {
        return false;
    }
    const auto lease = qualifications_.find(key);
    // The lease is tied to the chat as it was when issued. If it was issued after turn A and the
    // chat has since reached turn B, the baseline differs and the lease fails; a changed message
    // or version has the same effect.
    return lease != qualifications_.end() && lease->second.identity == target &&
           lease->second.baselineTurn == state->second.thread.latestTurn &&
           lease->second.message == message &&
           CursorReadingAge::qualificationLease().accepts(lease->second.issuedAt,
                                                          closures_.qualificationNow()) &&
           lease->second.version == accountVersion(target.surface);
}

// Throws instead of returning a doubtful state. An issue with the backend as a whole refuses every
// chat, before the single chat is looked up.
CodexWorkState CursorExecutionBackend::observedState(const std::string& chatKey) const {
    if (value_.issue)
        throw Refusal::unavailable(*value_.issue);
    const auto found = states_.find(chatKey);
    if (found == states_.end() || !found->second.thread.known ||
        (found->second.thread.identity ? std::optional(found->second.thread.identity->accountID)
                                       : std::nullopt) != stored_.authorizedAccountID) {
        throw Refusal::unavailable("Cursor session/account/workspace is unverified");
    }
    // A copy, so the adjustments below reach the caller but not states_.
    CodexWorkState state = found->second;
    // An interactive terminal session owns its chat until its recorded process is seen gone.
    const auto session =
        std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& candidate) {
            return candidate.state.thread.id == chatKey;
        });
    // Sessions of managed runs are left out; only an interactive command-line session can hold the
    // chat.
    if (session != stored_.sessions.end() && !session->context.cursorRunID &&
        session->context.entrypoint == "cursor-cli") {
        // An idle chat with a live terminal is reported as running, which makes dispatch refuse
        // it. Once the process is gone it is reported as idle again. A failed phase is kept so
        // that the failure stays visible.
        if (originalTerminalAvailable(*session) && state.phase != Phase::failed) {
            state.phase = Phase::running;
            state.thread.issue =
                "An interactive Cursor terminal owns this chat; close it before managed CLI work";
        }
    }
    // The thread repeats the phase and the response of its state. They are copied last so that the
    // thread also shows a phase changed just above.
    state.thread.phase = std::string(enumText(state.phase));
    state.thread.finalResponse = state.finalResponse;
    return state;
}

// Checks the text first, then the chat, then the extra conditions of an approval test. A refusal
// leaves an existing lease for the chat untouched.
void CursorExecutionBackend::issueQualification(const std::string& chatKey, const std::string& message,
                                                bool permission, const std::optional<Uuid>& approvalTest) {
    // An approval test takes precedence over the permission flag in choosing the text. Its id is
    // part of the expected prompt, so a prompt made for another test does not match.
    const std::string expected = approvalTest ? CursorQualificationPrompt::approvalTest(*approvalTest)
                                 : permission ? std::string(CursorQualificationPrompt::permission)
                                              : std::string(CursorQualificationPrompt::delivery);
    if (message != expected)
        throw Refusal::invalid("Only the bounded native qualification prompt may receive a test lease");
    // The tests run from left to right: the state is found before it is read, and the identity and
    // account exist before their ids are compared.
    const auto state = states_.find(chatKey);
    if (paused_ || stopped_ || state == states_.end() || !state->second.thread.known ||
        !isBetweenTurns(state->second.phase) || !state->second.thread.identity || !account_ ||
        state->second.thread.identity->accountID != account_->id) {
        throw Refusal::unavailable("Resume Corvane and select a verified local Cursor chat");
    }
    const CodexThreadState& thread = state->second.thread;
    const AgentTargetIdentity& identity = *thread.identity;
    // Approval tests are for desktop chats that are not archived. An intent with the same id
    // blocks the test even when reconciled; any other intent blocks it only if it is for this chat
    // and still unreconciled.
    if (approvalTest && (identity.surface == AgentExecutionSurface::cli || thread.archived == true ||
                         std::ranges::any_of(stored_.dispatches, [&](const CursorDispatchIntent& intent) {
                             return intent.id == *approvalTest ||
                                    (intent.identity == identity && !intent.observedGeneration);
                         }))) {
        throw Refusal::unavailable(
            "This approval check has an existing or unconfirmed intent; do not replay it");
    }
    // Each chat has at most one lease, and a new one replaces the old. The turn, version and time
    // stored here are what hasValidQualification compares later; the time comes from the same
    // clock in both places, so the age is consistent.
    qualifications_.insert_or_assign(chatKey, Qualification{.identity = identity,
                                                            .baselineTurn = thread.latestTurn,
                                                            .message = message,
                                                            .issuedAt = closures_.qualificationNow(),
                                                            .permission = permission,
                                                            .version = accountVersion(identity.surface)});
}

} // namespace corvane
