#include "engine/cursor/CursorSnapshotRefresh.hpp"

#include "domain/core/EnumText.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopDeliveryProof.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/cursor/CursorQualificationReply.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"

#include <algorithm>
#include <map>
#include <ranges>
#include <unordered_set>

namespace corvane {
namespace {

using Phase = CodexWorkState::Phase;

constexpr std::string_view metadataUnavailablePrefix = "Cursor metadata unavailable:";

// A chat that a reservation created and no reader has shown yet; none when its identity gives no
// conversation key.
std::optional<CodexWorkState> preparedChatPlaceholder(const AgentTargetIdentity& identity,
                                                      const std::string& workspace, std::string name) {
    std::optional<CodexThreadState> found = CodexThreadState::found(identity);
    if (!found)
        return std::nullopt;
    CodexWorkState state;
    state.thread = std::move(*found);
    state.thread.identity = identity;
    state.thread.workspace = workspace;
    state.thread.name = std::move(name);
    state.workspace = workspace;
    state.phase = Phase::idle;
    return state;
}

// The chat list's order: by name, or id where there is no name, in plain byte order.
void sortChatsByName(std::vector<CodexThreadState>& chats) {
    std::ranges::stable_sort(chats, {}, [](const CodexThreadState& chat) -> const std::string& {
        return chat.name ? *chat.name : chat.id.key();
    });
}

// The run's chat after its output could not be read: what was known of it before, no longer
// vouched for.
CodexWorkState unreadableRunState(const CursorManagedRun& run, const ConversationRef& chat,
                                  const std::unordered_map<ConversationRef, CodexWorkState>& previous,
                                  const std::string& reason) {
    CodexWorkState state;
    if (const auto found = previous.find(chat); found != previous.end()) {
        state = found->second;
    } else {
        // A run is loaded only with a Cursor key (CursorManagedRuns::load).
        state.thread = CodexThreadState::found(run.identity).value();
        state.thread.identity = run.identity;
        state.thread.workspace = run.identity.workspace;
        state.workspace = run.identity.workspace;
    }
    state.thread.known = false;
    state.thread.issue = reason;
    return state;
}

} // namespace

CursorSnapshotRefresh::CursorSnapshotRefresh(CursorBackendState& state, CursorSharedAccountRead& accountRead)
    : state_(state)
    , accountRead_(accountRead) {}

WorkAllowance CursorSnapshotRefresh::includedAllowance(const CursorAccount& account) const {
    if (state_.stored.authorizedAccountID != account.id || !state_.stored.usageQualification)
        throw Refusal::unavailable("Confirm the included monthly allowance from Cursor Plan & Usage");
    return CursorNativeUsage(state_.installation)
        .read(account, *state_.stored.usageQualification, state_.now());
}

struct CursorSnapshotRefresh::Pass {
    CursorAccount account;
    std::vector<CodexWorkState> read;                                         // the chats as read
    std::unordered_map<ConversationRef, CodexWorkState> next;                 // what is published
    std::unordered_map<ConversationRef, const CodexThreadState*> readThreads; // into `read`
    std::unordered_set<ConversationRef> preparedDesktopChats;                 // unsent desktop drafts
    bool authorised = false;                                                  // the account is the bound one
};

boost::asio::awaitable<void> CursorSnapshotRefresh::run(bool forceAccount) {
    if (state_.stopped)
        co_return;
    state_.snapshot.selectedDesktopTarget.reset();
    state_.snapshot.selectedDesktopVerifiedAt.reset();
    Pass pass;
    if ((co_await readAccount(pass, forceAccount)).stops())
        co_return;
    if ((co_await readChats(pass)).stops())
        co_return;
    // What vouches for a chat, weakest first, each overriding what came before it: the chats as
    // read, the hooks' observations, the chats prepared and not yet shown, and the managed runs.
    takeReadChats(pass);
    foldHookObservations(pass);
    addPreparedCLIChats(pass);
    addPreparedDesktopDrafts(pass);
    if (foldManagedRuns(pass).stops() || recordDesktopDeliveryProof(pass).stops())
        co_return;
    publishChats(pass);
    publishCapabilities(pass);
    co_await checkSelectedDesktopChat(pass);
}

// The cached account while it is recent, else one read shared with other callers; without an
// account nothing can be vouched for.
boost::asio::awaitable<StepOutcome> CursorSnapshotRefresh::readAccount(Pass& pass, bool forceAccount) {
    if (!forceAccount && state_.account && state_.accountAt &&
        CursorReadingAge::reusedAccount().accepts(*state_.accountAt, state_.now())) {
        pass.account = *state_.account;
        co_return StepOutcome::goOn();
    }
    // An account that cannot be read now fails as its read would, without that read.
    std::optional<std::string> failure = state_.accountUnavailability();
    if (!failure) {
        try {
            pass.account = co_await accountRead_.read();
        } catch (const std::exception& error) {
            accountRead_.forget();
            failure = error.what();
        }
    }
    if (failure) {
        state_.account.reset();
        state_.accountAt.reset();
        co_return failed(*failure);
    }
    state_.account = pass.account;
    state_.accountAt = state_.now();
    co_return StepOutcome::goOn();
}

// The account's chats from Cursor's own stores. A reader that fails leaves the other evidence to
// speak; an account that changed, or a backend that stopped, while they were read ends the
// refresh, since what was read belongs to the account before.
boost::asio::awaitable<StepOutcome> CursorSnapshotRefresh::readChats(Pass& pass) {
    try {
        pass.read = co_await state_.connections.chats->sessions(pass.account);
        const bool unreadable = std::ranges::any_of(pass.read, [](const CodexWorkState& state) {
            return state.thread.issue && state.thread.issue->starts_with(metadataUnavailablePrefix);
        });
        state_.snapshot.discoveryIssue =
            unreadable
                ? std::optional<std::string>("Some local chat metadata cannot be read; verified managed runs "
                                             "remain available")
                : std::nullopt;
    } catch (const std::exception& error) {
        pass.read.clear();
        state_.snapshot.discoveryIssue = error.what();
    }
    if (!state_.account || state_.account->id != pass.account.id || state_.stopped)
        co_return StepOutcome::stop("the account changed while its chats were read");
    co_return StepOutcome::goOn();
}

// Of two chats read with one key the first counts.
void CursorSnapshotRefresh::takeReadChats(Pass& pass) const {
    for (const CodexWorkState& state : pass.read) {
        if (pass.next.emplace(state.thread.id, state).second)
            pass.readThreads.emplace(state.thread.id, &state.thread);
    }
}

// A hook observation of the account is fresher than the stores; one from another workspace than
// the chat's proves nothing about it.
void CursorSnapshotRefresh::foldHookObservations(Pass& pass) const {
    for (const CursorSessionObservation& session : state_.stored.sessions) {
        const auto& identity = session.state.thread.identity;
        if (!identity || identity->accountID != pass.account.id)
            continue;
        const ConversationRef& chat = session.state.thread.id;
        const auto found = pass.next.find(chat);
        if (found == pass.next.end()) {
            pass.next.emplace(chat, session.state);
        } else if (!found->second.workspace || found->second.workspace == session.state.workspace) {
            found->second = session.state;
        } else {
            found->second.thread.issue = "Cursor workspace changed; obtain fresh session evidence";
        }
    }
}

bool CursorSnapshotRefresh::observedByHook(const CursorTargetReference& chat) const {
    return std::ranges::any_of(state_.stored.sessions, [&](const CursorSessionObservation& session) {
        return session.state.thread.id == chat;
    });
}

// A command-line chat prepared for this account and tool, which no reader shows yet.
void CursorSnapshotRefresh::addPreparedCLIChats(Pass& pass) const {
    const std::string cli = state_.cliExecutable();
    for (const CursorCLIPreparation& preparation :
         state_.stored.preparations.value_or(std::vector<CursorCLIPreparation>{})) {
        if (preparation.accountID != pass.account.id || preparation.cliVersion != pass.account.cliVersion ||
            !preparation.nativeID || preparation.executable != cli) {
            continue;
        }
        const AgentTargetIdentity identity = state_.cliTargetIdentity(preparation, *preparation.nativeID);
        const CursorTargetReference chat = identity.cursorTarget();
        const ConversationRef listed(chat);
        if (observedByHook(chat) || pass.next.contains(listed))
            continue;
        if (auto placeholder =
                preparedChatPlaceholder(identity, preparation.workspace, "Cursor CLI (prepared)"))
            pass.next.emplace(listed, std::move(*placeholder));
    }
}

// A desktop chat prepared for this account and app that is still an unsent draft: nothing was
// sent to it, so it is open for new work.
void CursorSnapshotRefresh::addPreparedDesktopDrafts(Pass& pass) const {
    const std::string application = state_.appExecutable();
    for (const CursorDesktopPreparation& preparation :
         state_.stored.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{})) {
        if (preparation.desktopVersion != pass.account.desktopVersion ||
            preparation.source.accountID != pass.account.id || !preparation.identity ||
            preparation.identity->executable != application) {
            continue;
        }
        const AgentTargetIdentity& identity = *preparation.identity;
        const CursorTargetReference chat = identity.cursorTarget();
        const ConversationRef listed(chat);
        if (pass.next.contains(listed) || observedByHook(chat) ||
            std::ranges::any_of(state_.stored.dispatches, [&](const CursorDispatchIntent& intent) {
                return intent.identity.cursorTarget() == chat;
            })) {
            continue;
        }
        bool draft = false;
        try {
            draft = state_.connections.chats->isDesktopDraft(identity);
        } catch (const std::exception&) {
            // A draft that cannot be checked gets no placeholder.
        }
        if (!draft)
            continue;
        if (auto placeholder =
                preparedChatPlaceholder(identity, identity.workspace, "Cursor desktop (prepared)"))
            pass.next.emplace(listed, std::move(*placeholder));
        pass.preparedDesktopChats.insert(listed);
    }
}

// Managed runs, earliest prepared first, so that a chat's latest run decides. A hook observation
// newer than the run and not of it keeps the chat, with the run's messages added.
StepOutcome CursorSnapshotRefresh::foldManagedRuns(Pass& pass) {
    std::vector<CursorManagedRun> records;
    try {
        records = state_.runs.records();
    } catch (const std::exception& error) {
        return failed(error.what());
    }
    std::ranges::stable_sort(records, {}, &CursorManagedRun::preparedAt);
    for (const CursorManagedRun& run : records) {
        if (run.identity.accountID != pass.account.id)
            continue;
        const CursorTargetReference chat = run.identity.cursorTarget();
        const ConversationRef listed(chat);
        state_.observedRuntimeChats.insert(chat);
        CodexWorkState runState;
        try {
            runState = state_.runs.observe(run, state_.now());
        } catch (const std::exception& error) {
            // One unreadable run does not stop the others: its chat alone is no longer vouched for.
            pass.next.insert_or_assign(listed, unreadableRunState(run, listed, state_.states, error.what()));
            continue;
        }
        const CursorSessionObservation* session = state_.session(chat);
        if (session && session->observedAt > run.preparedAt &&
            (!session->context.cursorRunID ||
             text::lowercased(*session->context.cursorRunID) != run.runID.lowercaseText())) {
            CodexWorkState merged = session->state;
            for (const CodexObservedMessage& message : runState.thread.messages) {
                if (std::ranges::find(merged.thread.messages, message) == merged.thread.messages.end())
                    merged.thread.messages.push_back(message);
            }
            pass.next.insert_or_assign(listed, std::move(merged));
        } else {
            pass.next.insert_or_assign(listed, runState);
        }
        if (recordCLIDeliveryProof(pass, run, runState).stops())
            return StepOutcome::stop("the registry could not be saved");
    }
    return StepOutcome::goOn();
}

// A bounded command-line delivery test that its run answered with the reply alone qualifies
// command-line delivery for the tool's version, once.
StepOutcome CursorSnapshotRefresh::recordCLIDeliveryProof(const Pass& pass, const CursorManagedRun& run,
                                                          const CodexWorkState& runState) {
    const CursorAccount& account = pass.account;
    const CodexThreadState& thread = runState.thread;
    if (!thread.known || runState.phase != Phase::completed ||
        !isCursorQualificationReply(runState.finalResponse) ||
        run.identity.executable != state_.cliExecutable() ||
        state_.stored.authorizedAccountID != account.id ||
        std::ranges::none_of(thread.messages, [&](const CodexObservedMessage& message) {
            return message.text == run.message && message.startedAt;
        })) {
        return StepOutcome::goOn();
    }
    const auto intent =
        std::ranges::find_if(state_.stored.dispatches, [&](const CursorDispatchIntent& candidate) {
            return candidate.id == run.runID && candidate.identity == run.identity &&
                   candidate.message == run.message && candidate.qualification &&
                   candidate.providerVersion == account.cliVersion;
        });
    if (intent == state_.stored.dispatches.end() ||
        (state_.stored.cliDeliveryVersion == account.cliVersion && intent->observedGeneration)) {
        return StepOutcome::goOn();
    }
    CursorRegistryState qualified = state_.stored;
    qualified.cliDeliveryVersion = account.cliVersion;
    qualified.dispatches[static_cast<std::size_t>(intent - state_.stored.dispatches.begin())]
        .observedGeneration = thread.latestTurn;
    return save(std::move(qualified));
}

// The desktop app's delivery of its bounded test, as the registry's records now prove it.
StepOutcome CursorSnapshotRefresh::recordDesktopDeliveryProof(const Pass& pass) {
    CursorRegistryState matched = state_.stored;
    if (!state_.deliveryProof(pass.account).record(matched))
        return StepOutcome::goOn();
    return save(std::move(matched));
}

StepOutcome CursorSnapshotRefresh::save(CursorRegistryState changed) {
    try {
        state_.registry.save(changed);
    } catch (const std::exception& error) {
        return failed(error.what());
    }
    state_.stored = std::move(changed);
    return StepOutcome::goOn();
}

// The chats as the list shows them: named and archived as read, and vouched for only while the
// account is the one bound in Cursor.
void CursorSnapshotRefresh::publishChats(Pass& pass) {
    pass.authorised = state_.stored.authorizedAccountID == pass.account.id;
    std::vector<CodexThreadState> chats;
    chats.reserve(pass.next.size());
    for (auto& [chat, state] : pass.next) {
        CodexThreadState& thread = state.thread;
        if (const auto found = pass.readThreads.find(chat); found != pass.readThreads.end()) {
            const CodexThreadState& readThread = *found->second;
            thread.name = readThread.name;
            thread.archived = readThread.archived;
            thread.availableForNewWork = readThread.archived == true ? false : readThread.known;
        } else if (thread.identity && thread.identity->surface == AgentExecutionSurface::desktop) {
            thread.availableForNewWork = pass.preparedDesktopChats.contains(chat);
        }
        thread.phase = std::string(enumText(state.phase));
        thread.finalResponse = state.finalResponse;
        thread.known = thread.known && pass.authorised;
        if (!pass.authorised)
            thread.issue = "Bind the selected Brinlow account in Cursor settings";
        chats.push_back(thread);
    }
    state_.states = std::move(pass.next);
    sortChatsByName(chats);
    state_.snapshot.chats = std::move(chats);
    state_.snapshot.lastScan = state_.now();
    state_.snapshot.issue =
        !state_.stored.authorizedAccountID || pass.authorised
            ? std::nullopt
            : std::optional<std::string>(
                  "Cursor account changed; existing work remains held until its account is restored");
    state_.snapshot.confirmedMonthlyLimitCents =
        state_.stored.usageQualification ? std::optional(state_.stored.usageQualification->includedLimitCents)
                                         : std::nullopt;
}

// Included usage (unless a reader of its own is injected), command-line delivery and the
// permission countdowns, each qualified for the versions the account's tools now have.
void CursorSnapshotRefresh::publishCapabilities(const Pass& pass) {
    const bool authorised = pass.authorised;
    if (!state_.connections.allowances) {
        try {
            state_.snapshot.usage = AgentCapability{true, includedAllowance(pass.account).source};
        } catch (const std::exception& error) {
            state_.snapshot.usage = AgentCapability{false, error.what()};
        }
    }
    const std::string& cliVersion = pass.account.cliVersion;
    const std::string& desktopVersion = pass.account.desktopVersion;
    const bool cliDelivery = state_.stored.cliDeliveryVersion == cliVersion;
    state_.snapshot.cli =
        AgentCapability{cliDelivery && authorised,
                        cliDelivery ? "Managed CLI delivery qualified for " + cliVersion
                                    : "Send a bounded CLI test after verifying its workspace and ownership"};
    const bool cliCountdown = state_.stored.cliApprovalVersion == cliVersion && authorised;
    const bool desktopCountdown = state_.stored.desktopApprovalVersion == desktopVersion && authorised;
    state_.snapshot.desktopApprovals = AgentCapability{
        desktopCountdown, desktopCountdown
                              ? "Native desktop permission countdown qualified for " + desktopVersion
                              : "Run a bounded desktop permission test for " + desktopVersion};
    state_.snapshot.approvals = AgentCapability{
        cliCountdown || desktopCountdown, cliCountdown       ? "Native CLI permission countdown qualified"
                                          : desktopCountdown ? "Native desktop permission countdown qualified"
                                                             : "Run a bounded native permission test"};
}

// The desktop chat selected in Cursor's window is the one desktop delivery targets: it must be a
// known chat of the list and pass its native preflight, which is asked while the strand serves
// others; an account that changed meanwhile leaves the capability as it was.
boost::asio::awaitable<void> CursorSnapshotRefresh::checkSelectedDesktopChat(const Pass& pass) {
    state_.desktopPreflights.clear();
    std::optional<std::string> selected;
    try {
        selected = co_await state_.connections.chats->selectedDesktopConversation();
    } catch (const std::exception&) {
        // An unreadable selection counts as none.
    }
    const std::optional<std::string> selectedID =
        CursorDesktopTargeting::conversationID(CursorDesktopApprovalMatcher::unquoted(selected));
    const auto chat = std::ranges::find_if(state_.snapshot.chats, [&](const CodexThreadState& candidate) {
        return selectedID && candidate.known && candidate.identity &&
               candidate.identity->surface == AgentExecutionSurface::desktop &&
               candidate.identity->conversationID == *selectedID;
    });
    if (chat == state_.snapshot.chats.end()) {
        state_.snapshot.desktop = AgentCapability{
            false,
            "Select a local Cursor chat with a verified workspace; the native selected UUID must match"};
        co_return;
    }

    const AgentTargetIdentity identity = *chat->identity;
    // A ternary around the co_await would be miscompiled by GCC 12: its temporary is destroyed twice.
    AgentCapability preflight{false, std::string(CursorDesktopApp::unavailable)};
    if (const std::shared_ptr<CursorDesktopApp> desktop = state_.connections.desktop)
        preflight = co_await desktop->preflight(identity);
    if (state_.stopped || !state_.account || state_.account->id != pass.account.id)
        co_return;
    state_.desktopPreflights[identity] = preflight;
    const std::string& desktopVersion = pass.account.desktopVersion;
    if (preflight.qualified) {
        state_.snapshot.selectedDesktopTarget = identity;
        state_.snapshot.selectedDesktopVerifiedAt = state_.now();
    }
    if (!preflight.qualified) {
        std::string reason = preflight.reason;
        const auto failedDelivery = std::ranges::find_if(
            state_.stored.dispatches | std::views::reverse, [&](const CursorDispatchIntent& intent) {
                return intent.identity == identity && !intent.observedGeneration &&
                       intent.desktopFailureReason;
            });
        if (failedDelivery != (state_.stored.dispatches | std::views::reverse).end())
            reason += "; last delivery: " + *failedDelivery->desktopFailureReason;
        state_.snapshot.desktop = AgentCapability{false, std::move(reason)};
    } else if (state_.stored.desktopDeliveryVersion == desktopVersion &&
               state_.stored.desktopDeliveryReceiptVersion == desktopVersion && pass.authorised) {
        state_.snapshot.desktop =
            AgentCapability{true, "Local desktop delivery qualified for " + desktopVersion};
    } else {
        state_.snapshot.desktop = AgentCapability{false, "Send a bounded desktop delivery test"};
    }
}

std::vector<CodexThreadState> CursorSnapshotRefresh::discoverable() const {
    std::vector<CodexThreadState> chats;
    if (!state_.accountAt || !CursorReadingAge::discoveryAccount().accepts(*state_.accountAt, state_.now()))
        return chats;
    // The chats that the registry or a managed run vouches for.
    std::unordered_set<ConversationRef> known;
    for (const CursorTargetReference& chat : state_.observedRuntimeChats)
        known.emplace(chat);
    for (const CursorSessionObservation& session : state_.stored.sessions)
        known.insert(session.state.thread.id);
    for (const CursorDispatchIntent& intent : state_.stored.dispatches)
        known.emplace(intent.identity.cursorTarget());
    for (const CodexThreadState& chat : state_.snapshot.chats) {
        if (chat.known || chat.workspace || chat.latestTurn || chat.possibleSubmission == true ||
            (chat.phase && *chat.phase != "unknown") || known.contains(chat.id)) {
            chats.push_back(chat);
        }
    }
    return chats;
}

void CursorSnapshotRefresh::publishFailure(const std::string& text) {
    state_.desktopPreflights.clear();
    state_.snapshot.selectedDesktopTarget.reset();
    state_.snapshot.selectedDesktopVerifiedAt.reset();
    state_.snapshot.issue = text;
    state_.snapshot.usage = AgentCapability{false, text};
    state_.snapshot.desktopApprovals = AgentCapability{false, text};
    state_.snapshot.cli.qualified = false;
    state_.snapshot.desktop.qualified = false;
    state_.snapshot.approvals.qualified = false;
    state_.snapshot.chats.clear();
    for (auto& [chat, state] : state_.states) {
        state.thread.known = false;
        state_.snapshot.chats.push_back(state.thread);
    }
}

StepOutcome CursorSnapshotRefresh::failed(const std::string& text) {
    publishFailure(text);
    return StepOutcome::stop(text);
}

} // namespace corvane
