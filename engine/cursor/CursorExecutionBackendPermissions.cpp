// The backend's permission decisions for Cursor's terminal agent and the managed runs: whether a
// verified shell or MCP request may be allowed now, and the record that a managed permission test
// was allowed.

#include "domain/hook/HookWireError.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "networking/cursor/CursorProcessLookup.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::string_view permissionCLIEntrypoint = "cursor-cli";
constexpr std::string_view permissionDesktopEntrypoint = "cursor-desktop";
// How long a permission test intent waits for its one command; the last second still counts.
constexpr double pendingPermissionSeconds = 120;

// Without a turn the answer is false. The text must be equal in full, and the same text in an
// earlier turn does not count.
bool hasMessageInTurn(const CodexThreadState& thread, const std::optional<std::string>& turn,
                      std::string_view text) {
    return turn && std::ranges::any_of(thread.messages, [&](const CodexObservedMessage& message) {
               return message.turn == *turn && message.text == text;
           });
}

} // namespace

asio::awaitable<bool> CursorExecutionBackend::permissionReady(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<bool> {
        co_return isPermissionReady(request);
    });
}

// The decision is taken again on the strand, so an earlier positive answer from permissionReady is
// not relied on.
asio::awaitable<void> CursorExecutionBackend::markPermissionAllowed(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<void> {
        markAllowed(request);
        co_return;
    });
}

// Returns a pointer into stored_.sessions, valid only until stored_ is replaced. Callers must use
// it without suspending in between.
const CursorSessionObservation*
CursorExecutionBackend::permissionObservation(const HookRequest& request) const {
    if (!request.cursorEvent || !request.cursorEvent->conversationID)
        return nullptr;
    // Only the request's id is lowercased, so a match depends on the session identity already
    // holding its id in lower case.
    const std::string conversation = text::lowercased(*request.cursorEvent->conversationID);
    const auto found = std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& session) {
        const auto& identity = session.state.thread.identity;
        return session.context == request.context && identity && identity->conversationID == conversation;
    });
    return found == stored_.sessions.end() ? nullptr : &*found;
}

// Changes nothing and answers false as soon as a piece of evidence is missing. There are two ways
// to true: the surface's current version has been approved, or this is the single command of a
// waiting permission test.
bool CursorExecutionBackend::isPermissionReady(const HookRequest& request) const {
    if (paused_ || stopped_ || !request.cursorEvent || !request.cursorEvent->supportedPermissionInput() ||
        !account_) {
        return false;
    }
    const CursorHookEvent& event = *request.cursorEvent;
    const HookContext& context = request.context;
    const CursorAccount& account = *account_;
    // Missing process evidence refuses here, whereas originalTerminalAvailable takes it as still
    // running. In both places the doubtful case leads to the more cautious outcome for a managed
    // run.
    if (!context.agentProcessID || !context.agentProcessBirth)
        return false;
    const std::optional<CursorProcessIdentity> process = lookupCursorProcess(*context.agentProcessID);
    if (!process || process->key() != *context.agentProcessBirth)
        return false;
    const CursorSessionObservation* observation = permissionObservation(request);
    if (!observation)
        return false;
    const CodexThreadState& thread = observation->state.thread;
    const std::optional<CursorDispatchIntent> intent = managedIntent(request);
    const std::optional<std::string> turn = sessionKey(request, intent);
    const bool cli = context.entrypoint == permissionCLIEntrypoint;
    // The request must belong to the chat's latest turn, and the agent's executable must match the
    // installation for its surface.
    if (!thread.identity || thread.identity->accountID != account.id || thread.latestTurn != turn ||
        stored_.authorizedAccountID != account.id ||
        !installation_.matchesHookExecutable(context.agentExecutable, cli ? AgentExecutionSurface::cli
                                                                          : AgentExecutionSurface::desktop)) {
        return false;
    }
    // Equal versions are not enough: "unknown" on both sides would match without saying which
    // version is running, so it is refused.
    if (context.entrypoint == permissionDesktopEntrypoint &&
        (event.cursorVersion != account.desktopVersion || account.desktopVersion == "unknown")) {
        return false;
    }
    if (intent && intent->providerVersion != account.cliVersion)
        return false;
    // A request from a managed run needs that run's intent. Once the intent has an observed
    // generation, it no longer supports permissions.
    if (context.cursorRunID && (!intent || intent->observedGeneration))
        return false;

    // The approval holds for one exact version. If the version changes, the comparison fails and
    // only the test rule below is left. A run that is itself a permission test also skips this
    // shortcut, so it has to go through that rule.
    const std::optional<std::string>& approvalVersion =
        cli ? stored_.cliApprovalVersion : stored_.desktopApprovalVersion;
    if (approvalVersion ==
            accountVersion(cli ? AgentExecutionSurface::cli : AgentExecutionSurface::desktop) &&
        (!intent || intent->permissionQualification != true))
        return true;

    // Before the proof only the permission test's own read-only command passes, and only while
    // exactly one test waits for it.
    const Date at = now();
    // Counted rather than merely searched for, because two waiting tests would leave it unclear
    // which one the command belongs to. A managed request considers only its own intent; a request
    // without one considers desktop intents.
    const auto pending =
        std::ranges::count_if(stored_.dispatches, [&](const CursorDispatchIntent& candidate) {
            const bool own = intent ? candidate.id == intent->id
                                    : candidate.identity.surface == AgentExecutionSurface::desktop;
            return own && thread.identity == candidate.identity &&
                   candidate.permissionQualification == true &&
                   candidate.providerVersion == accountVersion(candidate.identity.surface) &&
                   !candidate.observedGeneration && candidate.permissionAllowed != true &&
                   at.secondsSince(candidate.date) <= pendingPermissionSeconds &&
                   hasMessageInTurn(thread, turn, candidate.message);
        });
    // Surrounding whitespace is ignored, but anything added to the command fails the comparison.
    // The event name limits this path to shell commands, so an MCP request cannot pass by it.
    return pending == 1 && event.hookEventName == "beforeShellExecution" && event.command &&
           text::trimmed(*event.command) == "ls -d .";
}

// Repeats the full check before recording, and throws when the request does not pass.
void CursorExecutionBackend::markAllowed(const HookRequest& request) {
    if (!isPermissionReady(request))
        throw HookWireError(HookWireError::unavailable);
    // Without a run id no intent can match, so a desktop request that passes the check leaves the
    // intents as they are.
    const std::optional<Uuid> runID =
        request.context.cursorRunID ? Uuid::parse(*request.context.cursorRunID) : std::nullopt;
    const std::optional<std::string> turn = sessionKey(request, managedIntent(request));
    CursorRegistryState next = stored_;
    for (CursorDispatchIntent& intent : next.dispatches) {
        if (intent.permissionQualification != true || !runID || intent.id != *runID)
            continue;
        // The run id alone is not enough: the session with this exact context must also show the
        // test's message in the current turn. Once the flag is set, the intent leaves the pending
        // count, so the test does not admit a second command.
        const bool seen = std::ranges::any_of(next.sessions, [&](const CursorSessionObservation& session) {
            const CodexThreadState& thread = session.state.thread;
            return session.context == request.context && thread.identity == intent.identity &&
                   hasMessageInTurn(thread, turn, intent.message);
        });
        if (seen)
            intent.permissionAllowed = true;
    }
    // Saved also when nothing changed; a failed save keeps the state and reaches the caller.
    registry_.save(next);
    stored_ = std::move(next);
}

} // namespace corvane
