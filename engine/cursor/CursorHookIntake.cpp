/*
 * Decides whether a Cursor hook is believed and folds a believed event into the stored observation
 * of its chat. Verification comes first and yields the chat's identity, its turn key and, for a
 * managed run, the intent behind it. The event is then applied to a copy of the observation, so an
 * event refused at that stage leaves the stored one alone, except that a stale turn may withdraw
 * the chat's stop proof. An accepted copy replaces the old one in the batch state, where delivered
 * intents and tested versions are marked and old observations pruned. Saving that state is left to
 * the caller.
 */
#include "engine/cursor/CursorHookIntake.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/cursor/CursorQualificationReply.hpp"
#include "domain/cursor/CursorStreamObservation.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/Text.hpp"
#include "engine/StepOutcome.hpp"
#include "engine/cursor/CursorHookCaller.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/installers/CursorHookInstaller.hpp"

#include <algorithm>
#include <map>
#include <ranges>
#include <unordered_set>

namespace corvane {

// What verify has established about a hook, so that the later steps need not check it again. A
// hook with callerVerified false is still recorded, but its stop does not vouch for the turn and
// its shell command does not pass the permission test.
struct CursorHookIntake::VerifiedHook {
    CursorAccount account;
    AgentExecutionSurface surface{};
    bool callerVerified = false;
    std::optional<CursorDispatchIntent> intent{};
    AgentTargetIdentity identity{};
    ConversationRef chat{};
    CursorTargetReference target{}; // the same chat, the form under which the backend keeps it
    std::string turn{};             // the session key; empty for the session events that carry none
};

namespace {

using Phase = CodexWorkState::Phase;

constexpr std::string_view cliEntrypoint = "cursor-cli";
constexpr std::string_view desktopEntrypoint = "cursor-desktop";
constexpr std::size_t keptMessages = 3;
constexpr std::size_t maximumAnswerCharacters = 65536;

bool isInstalledEvent(std::string_view name) {
    return std::ranges::find(CursorHookInstaller::events, name) != CursorHookInstaller::events.end();
}

std::optional<AgentExecutionSurface> hookSurface(const HookContext& context) {
    if (context.entrypoint == cliEntrypoint)
        return AgentExecutionSurface::cli;
    if (context.entrypoint == desktopEntrypoint)
        return AgentExecutionSurface::desktop;
    return std::nullopt;
}

// The first workspace root when there is one, else the working folder.
std::optional<std::string> hookWorkspace(const CursorHookEvent& event) {
    if (event.workspaceRoots && !event.workspaceRoots->empty())
        return event.workspaceRoots->front();
    return event.cwd;
}

bool hasConversation(const HookRequest& request) {
    return request.cursorEvent && request.cursorEvent->conversationID &&
           Uuid::parse(*request.cursorEvent->conversationID);
}

const std::string& surfaceVersion(const CursorAccount& account, AgentExecutionSurface surface) {
    return surface == AgentExecutionSurface::cli ? account.cliVersion : account.desktopVersion;
}

// Two sides that both say "unknown" would compare equal, so a version has to be known before a
// match between hook and account means anything.
bool isKnownVersion(std::string_view version) {
    return !version.empty() && version != "unknown";
}

// Turn and text must both match: the same text sent in another turn is no evidence for this one.
bool hasTurnMessage(const CodexThreadState& thread, std::string_view turn, std::string_view text) {
    return std::ranges::any_of(thread.messages, [&](const CodexObservedMessage& message) {
        return message.turn == turn && message.text == text;
    });
}

// The oldest messages sit at the front. With five messages, end() - 3 points at the third, so the
// first two are erased; the size check keeps that iterator inside the vector.
void keepLastMessages(CodexThreadState& thread) {
    if (thread.messages.size() > keptMessages)
        thread.messages.erase(thread.messages.begin(), thread.messages.end() - keptMessages);
}

// Clears the answer and failure of the previous turn so that they are not shown as the new turn's.
// Messages stay, since each one carries the key of its own turn.
void startHookTurn(CodexWorkState& state, const std::string& turn) {
    state.thread.latestTurn = turn;
    state.finalResponse.reset();
    state.thread.failureID.reset();
    state.thread.failedAt.reset();
    state.thread.resetsAt.reset();
}

// Interrupted counts as finished here, which is enough to mark an intent as delivered. The stop
// proof in stampObservation is stricter and takes completed or failed alone.
bool isFinishedPhase(Phase phase) {
    return phase == Phase::completed || phase == Phase::failed || phase == Phase::interrupted;
}

// A missing or unfamiliar status gives unknown, which is not a finished phase, so such a stop
// marks no intent as delivered.
Phase stopPhase(const std::optional<std::string>& status) {
    if (status == "completed")
        return Phase::completed;
    if (status == "error")
        return Phase::failed;
    if (status == "aborted")
        return Phase::interrupted;
    return Phase::unknown;
}

// Run ids are compared with an intent's lowercase text, so letter case must not matter. An absent
// id becomes an empty string, which equals no intent's id.
std::string lowercaseRunID(const std::optional<std::string>& runID) {
    return runID ? text::lowercased(*runID) : std::string();
}

// Whether an observation is of the chat.
auto ofChat(const CursorTargetReference& chat) {
    // The predicate holds a reference to the chat, which therefore has to outlive it; it is meant
    // to be handed straight to an algorithm.
    return [&chat](const CursorSessionObservation& session) { return session.state.thread.id == chat; };
}

} // namespace

// The chat's observation as a hook event moves it, and the phase the event shows the chat in.
struct CursorHookIntake::ObservedHook {
    CursorSessionObservation observation;
    Phase phase = Phase::unknown;
    Date at;
};

CursorHookIntake::CursorHookIntake(CursorBackendState& state)
    : state_(state) {}

bool CursorHookIntake::record(const HookRequest& request, const CursorHookCaller& caller) {
    const std::optional<VerifiedHook> hook = verify(request, caller);
    return hook && recordObservation(request, *hook);
}

// The acceptance checks, in order; the first that fails rejects the hook and changes nothing.
std::optional<CursorHookIntake::VerifiedHook> CursorHookIntake::verify(const HookRequest& request,
                                                                       const CursorHookCaller& caller) const {
    if (state_.stopped || !request.cursorEvent || !request.cursorEvent->conversationID)
        return std::nullopt;
    const CursorHookEvent& event = *request.cursorEvent;
    const HookContext& context = request.context;
    // The presence tests stand before the comparisons that dereference the email, the account and
    // its reading time. The account must have been read recently enough, match the hook's email by
    // digest, and be the one the registry has authorized.
    if (!isInstalledEvent(event.hookEventName) || !Uuid::parse(*event.conversationID) || !event.userEmail ||
        !state_.account || !state_.accountAt ||
        !CursorReadingAge::hookAccount().accepts(*state_.accountAt, state_.now()) ||
        CursorAccount::digest(*event.userEmail) != state_.account->emailDigest ||
        state_.stored.authorizedAccountID != state_.account->id) {
        return std::nullopt;
    }
    const std::optional<AgentExecutionSurface> surface = hookSurface(context);
    const std::optional<std::string> workspace = hookWorkspace(event);
    if (!surface || !workspace || !workspace->starts_with('/'))
        return std::nullopt;
    // The request's account of its own agent process is believed only when the kernel's peer of
    // the hook socket is that process or descends from it.
    if (!caller.descends)
        return std::nullopt;
    VerifiedHook hook{.account = *state_.account, .surface = *surface};
    const bool desktop = *surface == AgentExecutionSurface::desktop;
    // A mismatch here does not reject the hook, it only lowers what the hook can prove. The
    // desktop app must also report the same version as the account reading, because that version
    // is what later gets recorded as tested.
    hook.callerVerified = state_.installation.matchesHookExecutable(context.agentExecutable, *surface) &&
                          (!desktop || (isKnownVersion(state_.account->desktopVersion) &&
                                        event.cursorVersion == state_.account->desktopVersion));
    hook.intent = managedIntent(request);
    // A run id that leads to no matching managed run rejects the hook. Otherwise it would go on
    // under Cursor's generation id and pass for a chat that nobody manages.
    if (context.cursorRunID && !hook.intent)
        return std::nullopt;
    // A background agent is accepted just for a managed command-line run. An absent flag does not
    // equal true, so it passes as an ordinary agent.
    if (event.isBackgroundAgent == true && (desktop || !hook.intent))
        return std::nullopt;
    // The conversation and workspace come from the hook, while the account, owner, data root and
    // executable come from the backend's own state. The comparison with the intent's identity
    // further down thus covers all of these at once.
    hook.identity = AgentTargetIdentity::make(
        AgentProvider::cursor, *surface, state_.account->id, *event.conversationID, state_.registry.owner(),
        *workspace, state_.registry.dataRoot(), state_.executable(*surface), platform::canonicalPath);
    if (desktop) {
        // A check that throws counts as a failed one: the hook is refused and no error reaches its
        // caller.
        try {
            if (!state_.installation.verifyDesktopTarget(hook.identity))
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (hook.intent && hook.intent->identity != hook.identity)
        return std::nullopt;
    const std::optional<std::string> turn = sessionKey(request, hook.intent);
    const bool sessionEvent = event.hookEventName == "sessionStart" || event.hookEventName == "sessionEnd";
    // Session events may arrive without a generation id and then get an empty key. Other events
    // need a key, because messages, answers and failures are filed by turn.
    if (!sessionEvent && (!turn || turn->empty()))
        return std::nullopt;
    // A chat whose identity gives no conversation key could never be shown or sent to.
    std::optional<CodexThreadState> chat = CodexThreadState::found(hook.identity);
    if (!chat)
        return std::nullopt;
    hook.chat = std::move(chat->id);
    hook.target = hook.identity.cursorTarget();
    hook.turn = turn.value_or("");
    return hook;
}

bool CursorHookIntake::recordObservation(const HookRequest& request, const VerifiedHook& hook) {
    // This is a working copy, so returning early after foldEvent discards whatever the event had
    // changed in it.
    ObservedHook seen = startObservation(request, hook);
    if (foldEvent(request, hook, seen).stops())
        return false;
    stampObservation(request, hook, seen);
    // Nothing refuses the hook from here on: its batch's state changes in place.
    recordInBatch(request, hook, seen);
    return true;
}

// The chat's observation so far, or a new one, named and placed as the hook's verified identity
// says; a managed run's hook starts the run's turn with the message it was sent.
CursorHookIntake::ObservedHook CursorHookIntake::startObservation(const HookRequest& request,
                                                                  const VerifiedHook& hook) const {
    // The clock is read once, so the observation, start and failure times set by one hook agree.
    ObservedHook seen{.observation = {}, .phase = Phase::unknown, .at = state_.now()};
    CursorSessionObservation& observation = seen.observation;
    if (const auto found = std::ranges::find_if(state_.stored.sessions, ofChat(hook.target));
        found != state_.stored.sessions.end()) {
        observation = *found;
    } else {
        observation.state.thread = CodexThreadState{.id = hook.chat};
        observation.state.phase = Phase::unknown;
        observation.context = request.context;
        observation.observedAt = seen.at;
    }
    CodexWorkState& state = observation.state;
    CodexThreadState& thread = state.thread;
    thread.identity = hook.identity;
    // The identity's canonical workspace: the registry keeps a chat's workspace in that form.
    thread.workspace = hook.identity.workspace;
    state.workspace = hook.identity.workspace;
    thread.known = true;
    // A name already in the chat's state is kept; the surface's label serves until there is one.
    const CodexWorkState* current = state_.chatState(hook.target);
    thread.name = current && current->thread.name ? *current->thread.name
                                                  : "Cursor " + std::string(label(hook.surface));
    if (hook.intent) {
        // An existing observation still holds the context of the hook before, as stampObservation
        // replaces it later, so a different run id here marks the first hook of a new run. A new
        // observation already has this request's context and skips the reset, having nothing to
        // clear.
        if (lowercaseRunID(observation.context.cursorRunID) != hook.intent->id.lowercaseText())
            startHookTurn(state, hook.turn);
        // Each hook of the run comes through here, so the message is added only if the turn does
        // not have it yet.
        if (!hasTurnMessage(thread, hook.turn, hook.intent->message)) {
            thread.messages.push_back(CodexObservedMessage{
                .turn = hook.turn, .text = hook.intent->message, .startedAt = std::nullopt});
            keepLastMessages(thread);
        }
    }
    return seen;
}

// What the event says of the chat's turn. A prompt of the system's own must carry the marker of
// one of its intents for this chat, and none is believed while paused; a command-line hook of an
// older turn records nothing.
StepOutcome CursorHookIntake::foldEvent(const HookRequest& request, const VerifiedHook& hook,
                                        ObservedHook& seen) {
    const CursorHookEvent& event = *request.cursorEvent;
    const std::string& key = hook.turn;
    CodexWorkState& state = seen.observation.state;
    CodexThreadState& thread = state.thread;
    const std::string& name = event.hookEventName;
    if (name == "beforeSubmitPrompt") {
        std::string text = event.prompt.value_or("");
        if (event.isCorvanePrompt()) {
            if (state_.paused)
                return StepOutcome::stop("the system's prompt arrived while paused");
            const std::optional<Uuid> id = DispatchMarker::dispatchID(text);
            if (!id)
                return StepOutcome::stop("the system's prompt carries no dispatch marker");
            const auto intent = std::ranges::find(state_.stored.dispatches, *id, &CursorDispatchIntent::id);
            if (intent == state_.stored.dispatches.end() || intent->identity != hook.identity)
                return StepOutcome::stop("the system's prompt names no intent for this chat");
            // The prompt contains the marker, but recordInBatch finds delivered intents by
            // comparing exact message text. The intent's own message is therefore stored in place
            // of the prompt.
            text = intent->message;
        }
        startHookTurn(state, key);
        // A prompt event repeated for the same turn replaces the earlier message instead of adding
        // a second. It also replaces the message that startObservation added for a managed run.
        std::erase_if(thread.messages,
                      [&](const CodexObservedMessage& message) { return message.turn == key; });
        thread.messages.push_back(
            CodexObservedMessage{.turn = key, .text = std::move(text), .startedAt = std::nullopt});
        keepLastMessages(thread);
        // A submitted prompt does not yet show the agent at work; a later event of the turn sets
        // running.
        seen.phase = Phase::unknown;
    } else if (name == "sessionEnd") {
        seen.phase = Phase::interrupted;
    } else if (name != "sessionStart") {
        // On the desktop a different key is taken as a new turn. That makes latestTurn equal to
        // the key, so the check for older turns below can stop command-line hooks only.
        if (hook.surface == AgentExecutionSurface::desktop && thread.latestTurn && *thread.latestTurn != key)
            startHookTurn(state, key);
        if (thread.latestTurn && *thread.latestTurn != key) {
            // A command-line hook of an older turn: it records nothing, but the chat's last stop no
            // longer vouches for the turn that is running now.
            const auto stale = std::ranges::find_if(state_.stored.sessions, ofChat(hook.target));
            // The withdrawal has to go to the backend state directly, since the working copy is
            // dropped by the stop that follows. It is skipped when there is no proof to withdraw.
            if (stale != state_.stored.sessions.end() && stale->stopHookVersion)
                state_.withdrawStop(hook.target);
            return StepOutcome::stop("a hook of an older turn");
        }
        if (name == "afterShellExecution" || name == "afterMCPExecution" || name == "afterAgentResponse") {
            // The first of these events in a turn sets the start time of the turn's first message;
            // later ones leave it as it is.
            const auto first = std::ranges::find(thread.messages, key, &CodexObservedMessage::turn);
            if (first != thread.messages.end() && !first->startedAt)
                first->startedAt = seen.at;
        }
        thread.latestTurn = key;
        seen.phase = Phase::running;
        if (name == "afterAgentResponse") {
            // Each response replaces the one before, so the last one stands as the answer; an
            // event without text clears it.
            state.finalResponse =
                event.text ? std::optional(text::graphemePrefix(*event.text, maximumAnswerCharacters))
                           : std::nullopt;
        } else if (name == "stop") {
            seen.phase = stopPhase(event.status);
            if (event.errorCode && event.status == "error" &&
                CursorStreamObservation::isUsageFailure(*event.errorCode)) {
                // The id joins turn and error code, so turn "t1" with code "limit" gives
                // "t1:limit" and the same error in another turn gets a different id. The reset
                // time is cleared when the event names none.
                thread.failureID = key + ":" + *event.errorCode;
                thread.failedAt = seen.at;
                thread.resetsAt = event.resetsAt ? Date::fromISO8601(*event.resetsAt) : std::nullopt;
            }
        }
    }
    // A sessionStart takes none of the branches above and leaves the phase unknown.
    state.phase = seen.phase;
    return StepOutcome::goOn();
}

// Who sent the hook and when. Only a verified caller's stop of a finished turn vouches for that
// turn, for the version of the tool that ran it.
void CursorHookIntake::stampObservation(const HookRequest& request, const VerifiedHook& hook,
                                        ObservedHook& seen) const {
    CursorSessionObservation& observation = seen.observation;
    // The old context had to survive until now, because startObservation compares its run id with
    // the intent's.
    observation.context = request.context;
    observation.observedAt = seen.at;
    observation.terminalProcess = request.context.agentProcessID;
    observation.terminalProcessBirth = request.context.agentProcessBirth;
    // Any other hook, such as a new prompt or an interrupted stop, takes the else branch and
    // clears an earlier proof. The proof thus lasts until the chat's next recorded hook that is
    // not itself such a stop.
    if (hook.callerVerified && request.cursorEvent->hookEventName == "stop" &&
        (seen.phase == Phase::completed || seen.phase == Phase::failed))
        observation.stopHookVersion = surfaceVersion(hook.account, hook.surface);
    else
        observation.stopHookVersion.reset();
}

// The observation replaces the chat's in the batch, with what it proves: the intents a finished
// turn delivered, and the bounded permission and command-line delivery tests it passed.
void CursorHookIntake::recordInBatch(const HookRequest& request, const VerifiedHook& hook,
                                     ObservedHook& seen) {
    const CursorHookEvent& event = *request.cursorEvent;
    const std::string& key = hook.turn;
    const bool desktop = hook.surface == AgentExecutionSurface::desktop;
    const CodexWorkState& state = seen.observation.state;
    const CodexThreadState& thread = state.thread;
    const std::string& version = surfaceVersion(hook.account, hook.surface);
    CursorRegistryState& next = state_.batchState();
    // Erasing before adding keeps one observation per chat, a rule that pruneObservations relies
    // on.
    std::erase_if(next.sessions, ofChat(hook.target));
    next.sessions.push_back(seen.observation);

    if (isFinishedPhase(seen.phase)) {
        for (CursorDispatchIntent& intent : next.dispatches) {
            // A desktop intent must also have been marked as submitted. Setting observedGeneration
            // ends its claim on the chat in pruneObservations, so the chat may be dropped later.
            if (intent.identity == hook.identity && (!desktop || intent.desktopSubmittedAt) &&
                hasTurnMessage(thread, key, intent.message)) {
                intent.observedGeneration = key;
            }
        }
    }
    // The bounded permission test: the one read-only command ran, from the installed Cursor, for
    // an allowed permission test of this version in this turn.
    if (hook.callerVerified && event.hookEventName == "afterShellExecution" && event.command &&
        text::trimmed(*event.command) == "ls -d ." && event.terminalOutput &&
        text::trimmed(*event.terminalOutput) == "." &&
        std::ranges::any_of(next.dispatches, [&](const CursorDispatchIntent& intent) {
            // The turn must hold the test intent's message, so the same command run in an ordinary
            // turn does not count. The intent must also have been made for the version now in use.
            return intent.identity == hook.identity && intent.permissionQualification == true &&
                   intent.permissionAllowed == true && intent.providerVersion == version &&
                   hasTurnMessage(thread, key, intent.message);
        })) {
        (desktop ? next.desktopApprovalVersion : next.cliApprovalVersion) = version;
    }
    // The bounded command-line delivery test: the managed run of the test intent answered the
    // reply alone.
    if (!desktop && seen.phase == Phase::completed && isCursorQualificationReply(state.finalResponse)) {
        const auto message = std::ranges::find(thread.messages, key, &CodexObservedMessage::turn);
        if (message != thread.messages.end()) {
            const auto intent =
                std::ranges::find_if(next.dispatches, [&](const CursorDispatchIntent& candidate) {
                    return candidate.identity == hook.identity && candidate.message == message->text &&
                           candidate.qualification && candidate.providerVersion == hook.account.cliVersion;
                });
            // The same words typed in a chat outside a managed run do not pass: that hook has no
            // run id, and an empty string differs from the intent's id.
            if (intent != next.dispatches.end() &&
                intent->id.lowercaseText() == lowercaseRunID(request.context.cursorRunID)) {
                next.cliDeliveryVersion = hook.account.cliVersion;
            }
        }
    }
    state_.deliveryProof(hook.account).record(next);
    // Pruning follows the edits above so that the size it measures includes them and intents just
    // marked as delivered no longer hold their chats.
    pruneObservations(next, hook.target);
    // The move comes last because state and thread refer into this observation.
    state_.adoptChatState(hook.target, std::move(seen.observation.state));
}

std::optional<CursorDispatchIntent> CursorHookIntake::managedIntent(const HookRequest& request) const {
    const HookContext& context = request.context;
    if (context.entrypoint != cliEntrypoint || !context.cursorRunID)
        return std::nullopt;
    const std::optional<Uuid> runID = Uuid::parse(*context.cursorRunID);
    if (!runID)
        return std::nullopt;
    const auto intent = std::ranges::find(state_.stored.dispatches, *runID, &CursorDispatchIntent::id);
    if (intent == state_.stored.dispatches.end())
        return std::nullopt;
    std::optional<CursorManagedRun> run;
    // A run record that cannot be read counts as no managed run, and verify then refuses the hook
    // because it carries a run id.
    try {
        run = state_.runs.record(*runID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The process must match by both id and birth key, so a later process that reuses the id is
    // not taken for the run. A run without a started process, or a hook that names no agent
    // process, fails as well.
    if (run->identity != intent->identity || run->message != intent->message || !run->process ||
        context.agentProcessID != run->process->pid || context.agentProcessBirth != run->process->key()) {
        return std::nullopt;
    }
    return *intent;
}

std::optional<std::string> CursorHookIntake::sessionKey(const HookRequest& request,
                                                        const std::optional<CursorDispatchIntent>& intent) {
    // Keying by the intent puts all hooks of one managed run in a single turn, whatever generation
    // ids Cursor gives them. The prefix keeps these keys apart from plain generation ids.
    if (intent)
        return "cursor-managed:" + intent->id.lowercaseText();
    if (!request.cursorEvent)
        return std::nullopt;
    return request.cursorEvent->generationID;
}

// Repeats the checks against the present state and names the first that fails. It is not given the
// process check's result, so a desktop hook refused for that alone gets the general sentence at
// the end.
std::string CursorHookIntake::rejection(const HookRequest& request) const {
    if (!hasConversation(request))
        return "hook has no valid conversation id";
    const CursorHookEvent& event = *request.cursorEvent;
    if (!state_.account)
        return "Cursor account could not be read";
    if (!state_.accountAt || !CursorReadingAge::hookAccount().accepts(*state_.accountAt, state_.now()))
        return "Cursor account reading is older than 60 seconds";
    if (!event.userEmail || CursorAccount::digest(*event.userEmail) != state_.account->emailDigest)
        return "hook user is not the verified Cursor account";
    if (state_.stored.authorizedAccountID != state_.account->id)
        return "Cursor account is not the authorized account";
    const std::optional<std::string> workspace = hookWorkspace(event);
    if (!workspace || !workspace->starts_with('/'))
        return "hook names no workspace";
    // The more detailed reasons below apply to the desktop app; other entrypoints get this general
    // answer.
    if (request.context.entrypoint != desktopEntrypoint)
        return "hook was not accepted";
    if (!state_.installation.matchesHookExecutable(request.context.agentExecutable,
                                                   AgentExecutionSurface::desktop))
        return "hook caller is not the installed Cursor app";
    if (!isKnownVersion(state_.account->desktopVersion) ||
        event.cursorVersion != state_.account->desktopVersion) {
        return "hook Cursor version " + event.cursorVersion.value_or("unknown") + " differs from installed " +
               state_.account->desktopVersion;
    }
    return "selected Cursor conversation, workspace or account could not be verified";
}

void CursorHookIntake::pruneObservations(CursorRegistryState& next, const CursorTargetReference& keep) const {
    // The chats that something pending still needs: an unreconciled send, or a reserved chat.
    std::unordered_set<CursorTargetReference> needed{keep};
    // Starting the set with keep protects the chat just recorded from being pruned by its own
    // hook.
    for (const CursorDispatchIntent& intent : next.dispatches) {
        if (!intent.observedGeneration)
            needed.insert(intent.identity.cursorTarget());
    }
    for (const CursorCLIPreparation& preparation :
         next.preparations.value_or(std::vector<CursorCLIPreparation>{})) {
        // A preparation without a native id has no chat to protect yet.
        if (preparation.nativeID)
            needed.insert(state_.cliTargetIdentity(preparation, *preparation.nativeID).cursorTarget());
    }
    for (const CursorDesktopPreparation& preparation :
         next.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{})) {
        // Both the source chat and, once known, the prepared one must stay.
        needed.insert(preparation.source.cursorTarget());
        if (preparation.identity)
            needed.insert(preparation.identity->cursorTarget());
    }
    // The droppable observations, oldest first.
    std::multimap<Date, ConversationRef> droppable;
    // Several observations may share a time, hence a multimap. One whose id yields no Cursor
    // target cannot be matched to the needed set and counts as droppable.
    for (const CursorSessionObservation& session : next.sessions) {
        const std::optional<CursorTargetReference> chat = session.state.thread.id.cursorTarget();
        if (!chat || !needed.contains(*chat))
            droppable.emplace(session.observedAt, session.state.thread.id);
    }
    const auto drop = [&](const ConversationRef& id) {
        std::erase_if(next.sessions,
                      [&](const CursorSessionObservation& session) { return session.state.thread.id == id; });
    };
    auto oldest = droppable.begin();
    // With 503 observations the three oldest droppable ones go. If fewer can be dropped, the count
    // stays above the limit, because needed chats are never removed here.
    for (; next.sessions.size() > maximumObservations && oldest != droppable.end(); ++oldest)
        drop(oldest->second);
    // The registry's own encoding, which reuses the text of every chat it wrote unchanged before.
    std::size_t bytes = state_.registry.encodedSize(next);
    // Goes on from where the count loop stopped, since earlier entries are already gone. The
    // registry is not encoded again after each drop: an observation of 1200 encoded bytes lowers
    // the total by 1201, and the min keeps the unsigned total from wrapping below zero.
    for (; bytes > CursorRegistry::maximumBytes && oldest != droppable.end(); ++oldest) {
        const auto session =
            std::ranges::find_if(next.sessions, [&](const CursorSessionObservation& candidate) {
                return candidate.state.thread.id == oldest->second;
            });
        // The observation's own bytes and the comma that separated it from its neighbour.
        bytes -= std::min(bytes, json::encodeText(*session).size() + 1);
        // Erasing invalidates the iterator, so the observation's size has to be taken before this.
        next.sessions.erase(session);
    }
}

} // namespace corvane
