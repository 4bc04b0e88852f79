/*
 * Decides whether a hook request may be allowed at this moment and records when a permission test
 * was. A request must first match a live process, an observed chat, the authorized account and the
 * installed executable. It then passes either because the current version already proved its
 * permission handling, or because it is the single command of one waiting test. Recording repeats
 * the whole decision before it touches the registry. Both read the shared backend state, which
 * recording replaces through a store.
 */
#include "engine/cursor/CursorPermissionDecisions.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::string_view permissionCLIEntrypoint = "cursor-cli";
constexpr std::string_view permissionDesktopEntrypoint = "cursor-desktop";
// How long a permission test intent waits for its one command; the last second still counts.
constexpr double pendingPermissionSeconds = 120;

// The text must match in full and within the given turn: the same words in an earlier turn do not
// count, and without a turn nothing matches.
bool hasMessageInTurn(const CodexThreadState& thread, const std::optional<std::string>& turn,
                      std::string_view text) {
    return turn && std::ranges::any_of(thread.messages, [&](const CodexObservedMessage& message) {
               return message.turn == *turn && message.text == text;
           });
}

} // namespace

CursorPermissionDecisions::CursorPermissionDecisions(CursorBackendState& state, const CursorHookIntake& hooks)
    : state_(state)
    , hooks_(hooks) {}

// The whole hook context must match, not just the conversation, so another session of the same
// chat is not taken for this one. The ID is lowercased because the comparison is exact. The result
// points into the stored sessions and must not be kept across a change of the registry; it is null
// when nothing matches.
const CursorSessionObservation* CursorPermissionDecisions::observation(const HookRequest& request) const {
    if (!request.cursorEvent || !request.cursorEvent->conversationID)
        return nullptr;
    const std::string conversation = text::lowercased(*request.cursorEvent->conversationID);
    const auto found =
        std::ranges::find_if(state_.stored.sessions, [&](const CursorSessionObservation& session) {
            const auto& identity = session.state.thread.identity;
            return session.context == request.context && identity && identity->conversationID == conversation;
        });
    return found == state_.stored.sessions.end() ? nullptr : &*found;
}

bool CursorPermissionDecisions::isReady(const HookRequest& request) const {
    if (state_.paused || state_.stopped || !request.cursorEvent ||
        !request.cursorEvent->supportedPermissionInput() || !state_.account) {
        return false;
    }
    const CursorHookEvent& event = *request.cursorEvent;
    const HookContext& context = request.context;
    const CursorAccount& account = *state_.account;
    if (!context.agentProcessID || !context.agentProcessBirth)
        return false;
    // A process ID can be reused once its process ends, so the birth key must match as well before
    // the request counts as coming from the recorded process.
    const std::optional<CursorProcessIdentity> process = lookupCursorProcess(*context.agentProcessID);
    if (!process || process->key() != *context.agentProcessBirth)
        return false;
    const CursorSessionObservation* observed = observation(request);
    if (!observed)
        return false;
    const CodexThreadState& thread = observed->state.thread;
    const std::optional<CursorDispatchIntent> intent = hooks_.managedIntent(request);
    const std::optional<std::string> turn = CursorHookIntake::sessionKey(request, intent);
    const bool cli = context.entrypoint == permissionCLIEntrypoint;
    // The request's turn must be the chat's latest one, and the chat's account must be both the
    // current and the authorized account. A request left over from an earlier turn fails here.
    if (!thread.identity || thread.identity->accountID != account.id || thread.latestTurn != turn ||
        state_.stored.authorizedAccountID != account.id ||
        !state_.installation.matchesHookExecutable(
            context.agentExecutable, cli ? AgentExecutionSurface::cli : AgentExecutionSurface::desktop)) {
        return false;
    }
    // Two versions that both read "unknown" are equal but prove nothing, so that value is refused
    // separately.
    if (context.entrypoint == permissionDesktopEntrypoint &&
        (event.cursorVersion != account.desktopVersion || account.desktopVersion == "unknown")) {
        return false;
    }
    if (intent && intent->providerVersion != account.cliVersion)
        return false;
    // A request that carries a run ID needs a matching intent that has no observed generation yet.
    if (context.cursorRunID && (!intent || intent->observedGeneration))
        return false;

    const std::optional<std::string>& approvalVersion =
        cli ? state_.stored.cliApprovalVersion : state_.stored.desktopApprovalVersion;
    // A proof holds for one version of one surface: after an update the stored version differs
    // from the account's, and requests fall through to the test rule below. A permission test's
    // own intent skips this shortcut even when the version is proven, so it must still pass as a
    // test.
    if (approvalVersion ==
            state_.accountVersion(cli ? AgentExecutionSurface::cli : AgentExecutionSurface::desktop) &&
        (!intent || intent->permissionQualification != true))
        return true;

    // Before the proof only the permission test's own read-only command passes, and only while
    // exactly one test waits for it.
    const Date at = state_.now();
    const auto pending =
        std::ranges::count_if(state_.stored.dispatches, [&](const CursorDispatchIntent& candidate) {
            // A managed request can count only its own intent, while one without an intent
            // considers the desktop tests. The remaining conditions tie the test to this chat, the
            // current version and a prompt seen in this very turn. With the limit of 120, a test
            // dated 120 s ago still counts and one dated 121 s ago does not.
            const bool own = intent ? candidate.id == intent->id
                                    : candidate.identity.surface == AgentExecutionSurface::desktop;
            return own && thread.identity == candidate.identity &&
                   candidate.permissionQualification == true &&
                   candidate.providerVersion == state_.accountVersion(candidate.identity.surface) &&
                   !candidate.observedGeneration && candidate.permissionAllowed != true &&
                   at.secondsSince(candidate.date) <= pendingPermissionSeconds &&
                   hasMessageInTurn(thread, turn, candidate.message);
        });
    // With two waiting tests it would be unclear which one the command belongs to, so the count
    // must be exactly one. The command is compared whole after trimming: "ls -d . && id" fails.
    return pending == 1 && event.hookEventName == "beforeShellExecution" && event.command &&
           text::trimmed(*event.command) == "ls -d .";
}

void CursorPermissionDecisions::markAllowed(const HookRequest& request) {
    // The state may have changed since the request was first judged, so readiness is checked
    // afresh before anything is recorded.
    if (!isReady(request))
        throw Refusal::unavailable("The Cursor permission request is not ready to be allowed");
    const std::optional<Uuid> runID =
        request.context.cursorRunID ? Uuid::parse(*request.context.cursorRunID) : std::nullopt;
    const std::optional<std::string> turn =
        CursorHookIntake::sessionKey(request, hooks_.managedIntent(request));
    // The marks are made on a copy, so the state in use stays untouched until the store takes the
    // new one.
    CursorRegistryState next = state_.stored;
    for (CursorDispatchIntent& intent : next.dispatches) {
        if (intent.permissionQualification != true || !runID || intent.id != *runID)
            continue;
        // The intent is marked only if a session with this same context shows the test's prompt in
        // the current turn; a matching run ID alone is not enough.
        const bool seen = std::ranges::any_of(next.sessions, [&](const CursorSessionObservation& session) {
            const CodexThreadState& thread = session.state.thread;
            return session.context == request.context && thread.identity == intent.identity &&
                   hasMessageInTurn(thread, turn, intent.message);
        });
        if (seen)
            intent.permissionAllowed = true;
    }
    // Saved also when nothing changed; a failed save keeps the state and reaches the caller.
    state_.store(std::move(next));
}

} // namespace corvane
