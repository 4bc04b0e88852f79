/*
 * Decides whether a hook request from the Cursor desktop app may be registered as a pending
 * command, and later whether a registered one still holds. Shell commands and edits share one
 * verification that ties the request to the authorized account, a live process and the current
 * turn of a stored session; each then adds its own path rules. Failed checks inside the
 * verification travel as a private exception that both callers turn into a refusal with its
 * reason. The backend state is only read here, so the answers are as fresh as that state, and a
 * registered command has to be checked again before it is relied on.
 */
#include "engine/cursor/CursorDesktopDecisions.hpp"

#include "domain/cursor/CursorDesktopEditPolicy.hpp"
#include "domain/json/Json.hpp"
#include "domain/text/Text.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>

namespace corvane {
namespace {

using cursorDesktopRegistration::Refused;
using cursorDesktopRegistration::Registered;

constexpr std::string_view desktopHookEntrypoint = "cursor-desktop";

// A refused desktop hook request; it never leaves the decisions as an error.
struct DesktopHookRefusal {
    // Handed on word for word as the text of the Refused result.
    std::string reason;
};

// The canonical absolute path of a file that may not exist yet: the longest existing prefix,
// found without following a final symbolic link, with its links resolved, and the missing
// components appended. Nothing when no prefix but "/" exists, or when the existing prefix is a
// link whose target is gone.
std::optional<std::string> resolvedFilePath(std::string_view text) {
    std::filesystem::path existing = platform::standardisedPath(std::filesystem::path(text));
    std::deque<std::filesystem::path> missing;
    struct stat attributes {};
    // lstat sees a dangling link as existing, so the walk stops there and realpath then fails.
    // With stat the link would count as a missing component and its name would be appended as if
    // it were an ordinary new file.
    while (::lstat(existing.c_str(), &attributes) != 0) {
        // The parent of a root path is the path itself, so without this check the loop could run
        // forever.
        if (existing == existing.root_path())
            return std::nullopt;
        // Components are met from the last to the first, so pushing to the front restores their
        // order. If /w links to /data/w and /w/new/a.txt does not exist yet, missing becomes new,
        // a.txt and the result is /data/w/new/a.txt.
        missing.push_front(existing.filename());
        existing = existing.parent_path();
    }
    char buffer[PATH_MAX];
    if (::realpath(existing.c_str(), buffer) == nullptr)
        return std::nullopt;
    std::filesystem::path resolved(buffer);
    for (const std::filesystem::path& component : missing)
        resolved /= component;
    return resolved.string();
}

// The folder itself or anything below it; the "/" after the folder keeps its siblings out.
bool isInsideFolder(std::string_view path, std::string_view folder) {
    // With the folder /w/app, the path /w/app/src matches because the character after the prefix
    // is "/", while /w/app2 has "2" there and does not. The comparison is purely textual, so
    // callers resolve links first.
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The absolute path an edit writes, when its tool input names one.
std::optional<std::string> editFilePath(const CursorHookEvent& event) {
    const auto input = event.mappedToolInput();
    if (!input || input->empty())
        return std::nullopt;
    const auto entry = input->find("file_path");
    if (entry == input->end() || entry->second.kind() != JSONValue::Kind::string)
        return std::nullopt;
    std::string path = entry->second.json().get<std::string>();
    // A relative path is treated like an absent one, as nothing here says which folder it would
    // start from.
    if (!path.starts_with('/'))
        return std::nullopt;
    return path;
}

} // namespace

// What the verification has established about a request; the callers copy it into the pending
// command instead of using the hook's own claims about the chat.
struct CursorDesktopDecisions::VerifiedHook {
    AgentTargetIdentity identity;
    std::string generationID;
    std::string cursorVersion;
};

// Keeps a reference, so the state must outlive this object, and each decision sees its current
// values.
CursorDesktopDecisions::CursorDesktopDecisions(const CursorBackendState& state)
    : state_(state) {}

// Throws DesktopHookRefusal at the first check that fails, so both callers must catch it. The
// label only words the reasons; expectedEvent is what the request is matched against.
CursorDesktopDecisions::VerifiedHook CursorDesktopDecisions::verify(const HookRequest& request,
                                                                    std::string_view expectedEvent,
                                                                    std::string_view label) const {
    const auto refuse = [](std::string reason) { return DesktopHookRefusal{std::move(reason)}; };
    if (state_.paused || state_.stopped)
        throw refuse("Corvane is paused");
    const HookContext& context = request.context;
    if (context.entrypoint != desktopHookEntrypoint || context.cursorRunID || !request.cursorEvent ||
        request.cursorEvent->hookEventName != expectedEvent) {
        throw refuse("Not a Cursor desktop " + std::string(label) + " request");
    }
    const CursorHookEvent& event = *request.cursorEvent;
    if (event.isBackgroundAgent == true)
        throw refuse("Background-agent permission request");
    if (!event.generationID || event.generationID->empty() || !event.conversationID)
        throw refuse("Hook omitted the " + std::string(label) + " request, generation or conversation");
    // Lowercased before it is compared with the stored sessions, so a hook that spells the id in
    // capitals still finds its conversation.
    const std::string conversation = text::lowercased(*event.conversationID);
    if (!state_.account || !state_.stored.authorizedAccountID ||
        state_.account->id != *state_.stored.authorizedAccountID)
        throw refuse("Cursor account is not the authorized account");
    if (!event.cursorVersion || event.cursorVersion->empty() || *event.cursorVersion == "unknown")
        throw refuse("Hook omitted Cursor's version");
    // A process id alone can be reused by a later process, so the process found now must also have
    // the key that the request carries. A missing id, a missing key or a process that is gone all
    // refuse.
    const std::optional<CursorProcessIdentity> process =
        context.agentProcessID ? lookupCursorProcess(*context.agentProcessID) : std::nullopt;
    if (!context.agentProcessBirth || !process || process->key() != *context.agentProcessBirth)
        throw refuse("Hook caller process could not be verified");
    if (!state_.installation.matchesHookExecutable(context.agentExecutable, AgentExecutionSurface::desktop))
        throw refuse("Hook caller is not the installed Cursor app");
    // The first desktop observation of the conversation decides.
    const auto session =
        std::ranges::find_if(state_.stored.sessions, [&](const CursorSessionObservation& candidate) {
            const auto& identity = candidate.state.thread.identity;
            return identity && identity->conversationID == conversation &&
                   identity->surface == AgentExecutionSurface::desktop;
        });
    // A first match that belongs to another account refuses at once; later sessions are not
    // searched for a better one.
    if (session == state_.stored.sessions.end() ||
        session->state.thread.identity->accountID != state_.account->id)
        throw refuse("No verified desktop session for this conversation");
    // generationID is known to be set here, so a session without a latest turn refuses too.
    if (session->state.thread.latestTurn != event.generationID)
        throw refuse("Hook generation is not the conversation's current turn");
    return VerifiedHook{*session->state.thread.identity, *event.generationID, *event.cursorVersion};
}

// Verification comes first, then the command text and finally its directory, which must lie in the
// workspace of the verified chat and not merely in one the hook names.
CursorDesktopRegistration CursorDesktopDecisions::approvalCommand(const HookRequest& request) const {
    VerifiedHook hook;
    try {
        hook = verify(request, "beforeShellExecution", "shell");
    } catch (const DesktopHookRefusal& refusal) {
        return Refused{refusal.reason};
    }
    const CursorHookEvent& event = *request.cursorEvent;
    const std::string command = event.command ? text::trimmed(*event.command) : std::string();
    if (command.empty())
        return Refused{"Hook omitted the command, generation or conversation"};
    std::string directory;
    // The hook's own directory wins. The fallback needs exactly one root, since with two there
    // would be no telling in which the command runs.
    if (event.cwd && !event.cwd->empty())
        directory = *event.cwd;
    else if (event.workspaceRoots && event.workspaceRoots->size() == 1)
        directory = event.workspaceRoots->front();
    else
        return Refused{"Hook names no working directory and not exactly one workspace root"};
    // Links and dot segments have to be resolved before the textual folder test, or a path such as
    // /w/app/../other would pass as inside /w/app.
    directory = platform::canonicalPath(directory);
    // An unknown workspace contains nothing.
    if (hook.identity.workspace.empty() || !isInsideFolder(directory, hook.identity.workspace))
        return Refused{"Command directory is outside the verified workspace"};
    return Registered{CursorPendingDesktopCommand{.requestID = request.id,
                                                  .identity = hook.identity,
                                                  .generationID = hook.generationID,
                                                  .toolUseID = event.toolUseID,
                                                  .command = command,
                                                  .cwd = directory,
                                                  .cursorVersion = hook.cursorVersion,
                                                  .receivedAt = state_.now()}};
}

// Three outcomes: nothing when the request is not a Write or stays inside a workspace, Refused
// with a reason, or Registered. The verification runs only for edits that leave the workspaces, so
// the others get no decision here even while paused.
std::optional<CursorDesktopRegistration>
CursorDesktopDecisions::editRequest(const HookRequest& request, const std::filesystem::path& home) const {
    if (!request.cursorEvent || request.cursorEvent->hookEventName != "preToolUse" ||
        request.cursorEvent->toolName != "Write") {
        return std::nullopt;
    }
    const CursorHookEvent& event = *request.cursorEvent;
    const std::optional<std::string> path = editFilePath(event);
    if (!path)
        return Refused{"Edit hook omitted an absolute file path"};
    const std::optional<std::string> target = resolvedFilePath(*path);
    if (!target)
        return Refused{"Edit target is a broken link"};
    std::vector<std::string> roots;
    // Roots are resolved the same way as the target, so both sides of the folder test have their
    // links followed; a root that cannot be resolved falls back to its canonical spelling.
    for (const std::string& root : event.workspaceRoots.value_or(std::vector<std::string>{}))
        roots.push_back(resolvedFilePath(root).value_or(platform::canonicalPath(root)));
    if (roots.empty())
        return Refused{"Edit hook names no workspace root"};
    // Edits inside a workspace are Cursor's own business.
    if (std::ranges::any_of(roots, [&](const std::string& root) { return isInsideFolder(*target, root); }))
        return std::nullopt;
    VerifiedHook hook;
    try {
        hook = verify(request, "preToolUse", "edit");
    } catch (const DesktopHookRefusal& refusal) {
        return Refused{refusal.reason};
    }
    // The home folder gets the same resolution as the target, so that the policy compares like
    // with like when home is reached through a link.
    const std::string homeFolder = resolvedFilePath(home.string()).value_or(home.string());
    if (std::optional<std::string> reason = CursorDesktopEditPolicy::refusal(*target, homeFolder))
        return Refused{std::move(*reason)};
    // For an edit the command field holds the resolved target path, not the path the hook sent;
    // isCurrent depends on this when it resolves the path again and expects the same text.
    return Registered{CursorPendingDesktopCommand{.requestID = request.id,
                                                  .identity = hook.identity,
                                                  .generationID = hook.generationID,
                                                  .toolUseID = event.toolUseID,
                                                  .command = *target,
                                                  .cwd = hook.identity.workspace,
                                                  .cursorVersion = hook.cursorVersion,
                                                  .receivedAt = state_.now(),
                                                  .kind = CursorDesktopRequestKind::edit}};
}

// Repeats against the present state what may have changed since registration: pause, account,
// session, turn and target. False means the command must no longer be acted on.
bool CursorDesktopDecisions::isCurrent(const CursorPendingDesktopCommand& command) const {
    if (state_.paused || state_.stopped || !state_.account ||
        state_.stored.authorizedAccountID != state_.account->id ||
        command.identity.accountID != state_.account->id) {
        return false;
    }
    const auto session =
        std::ranges::find_if(state_.stored.sessions, [&](const CursorSessionObservation& candidate) {
            // The whole identity is compared, not just conversation and surface as in the
            // verification, so a chat whose stored identity has changed in any compared part no
            // longer matches.
            return candidate.state.thread.identity == command.identity;
        });
    // The turn must be the same one and still running; registration itself does not look at the
    // phase.
    if (session == state_.stored.sessions.end() || session->state.thread.latestTurn != command.generationID ||
        session->state.phase != CodexWorkState::Phase::running) {
        return false;
    }
    try {
        if (!state_.installation.verifyDesktopTarget(command.identity))
            return false;
    } catch (const std::exception&) {
        // An error while checking the target counts as no longer current, so a failed check never
        // lets a command through.
        return false;
    }
    // The checked path of an edit may have become a link into a protected place since the hook
    // asked: resolve it again and ask the policy again.
    if (command.requestKind() == CursorDesktopRequestKind::edit) {
        const std::optional<std::string> target = resolvedFilePath(command.command);
        const std::string home = state_.installation.home.string();
        const std::string homeFolder = resolvedFilePath(home).value_or(home);
        // The equality must come first: an unresolved target never equals the stored text, so it
        // is not dereferenced. If /d/out/a.txt was registered and /d/out has since become a link
        // to /etc, the path now resolves to /etc/a.txt and the command is no longer current.
        return target == command.command && !CursorDesktopEditPolicy::refusal(*target, homeFolder);
    }
    return true;
}

} // namespace corvane
