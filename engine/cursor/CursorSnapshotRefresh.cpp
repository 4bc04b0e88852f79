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

// A chat that a reservation created and no reader has shown yet.
CodexWorkState preparedChatPlaceholder(const std::string& key, const AgentTargetIdentity& identity,
                                       const std::string& workspace, std::string name) {
    CodexWorkState state;
    state.thread = CodexThreadState{.id = key};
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
        return chat.name ? *chat.name : chat.id;
    });
}

// The run's chat after its output could not be read: what was known of it before, no longer
// vouched for.
CodexWorkState unreadableRunState(const CursorManagedRun& run, const std::string& key,
                                  const std::unordered_map<std::string, CodexWorkState>& previous,
                                  const std::string& reason) {
    CodexWorkState state;
    if (const auto found = previous.find(key); found != previous.end()) {
        state = found->second;
    } else {
        state.thread = CodexThreadState{.id = key};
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

boost::asio::awaitable<void> CursorSnapshotRefresh::run(bool forceAccount) {
    if (state_.stopped)
        co_return;
    state_.snapshot.selectedDesktopTarget.reset();
    state_.snapshot.selectedDesktopVerifiedAt.reset();

    // 3. The account: the cached one while it is recent, else one read shared with other callers.
    CursorAccount account;
    if (!forceAccount && state_.account && state_.accountAt &&
        CursorReadingAge::reusedAccount().accepts(*state_.accountAt, state_.now())) {
        account = *state_.account;
    } else {
        // An account that cannot be read now fails as its read would, without that read.
        std::optional<std::string> failure = state_.accountUnavailability();
        if (!failure) {
            try {
                account = co_await accountRead_.read();
            } catch (const std::exception& error) {
                accountRead_.forget();
                failure = error.what();
            }
        }
        if (failure) {
            state_.account.reset();
            state_.accountAt.reset();
            publishFailure(*failure);
            co_return;
        }
        state_.account = account;
        state_.accountAt = state_.now();
    }

    // 4-6. The account's chats.
    std::vector<CodexWorkState> read;
    try {
        read = co_await state_.closures.sessionReader(account);
        const bool unreadable = std::ranges::any_of(read, [](const CodexWorkState& state) {
            return state.thread.issue && state.thread.issue->starts_with(metadataUnavailablePrefix);
        });
        state_.snapshot.discoveryIssue =
            unreadable
                ? std::optional<std::string>("Some local chat metadata cannot be read; verified managed runs "
                                             "remain available")
                : std::nullopt;
    } catch (const std::exception& error) {
        read.clear();
        state_.snapshot.discoveryIssue = error.what();
    }
    if (!state_.account || state_.account->id != account.id || state_.stopped)
        co_return;

    // 7. The chats as read; of two with one key the first read counts.
    std::unordered_map<std::string, CodexWorkState> next;
    std::unordered_map<std::string, const CodexThreadState*> readThreads;
    for (const CodexWorkState& state : read) {
        if (next.emplace(state.thread.id, state).second)
            readThreads.emplace(state.thread.id, &state.thread);
    }
    std::unordered_set<std::string> preparedDesktopKeys;
    const auto observed = [&](const std::string& key) {
        return std::ranges::any_of(state_.stored.sessions, [&](const CursorSessionObservation& session) {
            return session.state.thread.id == key;
        });
    };

    // 8. The hook observations of this account.
    for (const CursorSessionObservation& session : state_.stored.sessions) {
        const auto& identity = session.state.thread.identity;
        if (!identity || identity->accountID != account.id)
            continue;
        const std::string& key = session.state.thread.id;
        const auto found = next.find(key);
        if (found == next.end()) {
            next.emplace(key, session.state);
        } else if (!found->second.workspace || found->second.workspace == session.state.workspace) {
            found->second = session.state;
        } else {
            found->second.thread.issue = "Cursor workspace changed; obtain fresh session evidence";
        }
    }

    // 9. Prepared command-line chats.
    const std::string cli = state_.cliExecutable();
    for (const CursorCLIPreparation& preparation :
         state_.stored.preparations.value_or(std::vector<CursorCLIPreparation>{})) {
        if (preparation.accountID != account.id || preparation.cliVersion != account.cliVersion ||
            !preparation.nativeID || preparation.executable != cli) {
            continue;
        }
        const AgentTargetIdentity identity = state_.cliTargetIdentity(preparation, *preparation.nativeID);
        const std::string key = identity.key();
        if (observed(key) || next.contains(key))
            continue;
        next.emplace(key,
                     preparedChatPlaceholder(key, identity, preparation.workspace, "Cursor CLI (prepared)"));
    }

    // 10. Prepared desktop chats that are still unsent drafts.
    const std::string application = state_.appExecutable();
    for (const CursorDesktopPreparation& preparation :
         state_.stored.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{})) {
        if (preparation.desktopVersion != account.desktopVersion ||
            preparation.source.accountID != account.id || !preparation.identity ||
            preparation.identity->executable != application) {
            continue;
        }
        const AgentTargetIdentity& identity = *preparation.identity;
        const std::string key = identity.key();
        if (next.contains(key) || observed(key) ||
            std::ranges::any_of(state_.stored.dispatches, [&](const CursorDispatchIntent& intent) {
                return intent.identity.key() == key;
            })) {
            continue;
        }
        bool draft = false;
        try {
            draft = state_.closures.desktopDraftReader(identity);
        } catch (const std::exception&) {
            // A draft that cannot be checked gets no placeholder.
        }
        if (!draft)
            continue;
        next.emplace(key,
                     preparedChatPlaceholder(key, identity, identity.workspace, "Cursor desktop (prepared)"));
        preparedDesktopKeys.insert(key);
    }

    // 11. Managed runs, earliest prepared first, so that a chat's latest run decides.
    std::vector<CursorManagedRun> records;
    try {
        records = state_.runs.records();
    } catch (const std::exception& error) {
        publishFailure(error.what());
        co_return;
    }
    std::ranges::stable_sort(records, {}, &CursorManagedRun::preparedAt);
    for (const CursorManagedRun& run : records) {
        if (run.identity.accountID != account.id)
            continue;
        const std::string key = run.identity.key();
        state_.observedRuntimeKeys.insert(key);
        CodexWorkState runState;
        try {
            runState = state_.runs.observe(run, state_.now());
        } catch (const std::exception& error) {
            // One unreadable run does not stop the others: its chat alone is no longer vouched for.
            next.insert_or_assign(key, unreadableRunState(run, key, state_.states, error.what()));
            continue;
        }
        const CursorSessionObservation* session = state_.session(key);
        if (session && session->observedAt > run.preparedAt &&
            (!session->context.cursorRunID ||
             text::lowercased(*session->context.cursorRunID) != run.runID.lowercaseText())) {
            CodexWorkState merged = session->state;
            for (const CodexObservedMessage& message : runState.thread.messages) {
                if (std::ranges::find(merged.thread.messages, message) == merged.thread.messages.end())
                    merged.thread.messages.push_back(message);
            }
            next.insert_or_assign(key, std::move(merged));
        } else {
            next.insert_or_assign(key, runState);
        }
        // A bounded delivery test that its run answered with the reply alone.
        const CodexThreadState& thread = runState.thread;
        if (!thread.known || runState.phase != Phase::completed ||
            !isCursorQualificationReply(runState.finalResponse) || run.identity.executable != cli ||
            state_.stored.authorizedAccountID != account.id ||
            std::ranges::none_of(thread.messages, [&](const CodexObservedMessage& message) {
                return message.text == run.message && message.startedAt;
            })) {
            continue;
        }
        const auto intent =
            std::ranges::find_if(state_.stored.dispatches, [&](const CursorDispatchIntent& candidate) {
                return candidate.id == run.runID && candidate.identity == run.identity &&
                       candidate.message == run.message && candidate.qualification &&
                       candidate.providerVersion == account.cliVersion;
            });
        if (intent == state_.stored.dispatches.end() ||
            (state_.stored.cliDeliveryVersion == account.cliVersion && intent->observedGeneration)) {
            continue;
        }
        CursorRegistryState qualified = state_.stored;
        qualified.cliDeliveryVersion = account.cliVersion;
        qualified.dispatches[static_cast<std::size_t>(intent - state_.stored.dispatches.begin())]
            .observedGeneration = thread.latestTurn;
        try {
            state_.registry.save(qualified);
        } catch (const std::exception& error) {
            publishFailure(error.what());
            co_return;
        }
        state_.stored = std::move(qualified);
    }

    // 12. The desktop delivery proof.
    CursorRegistryState matched = state_.stored;
    if (state_.deliveryProof(account).record(matched)) {
        try {
            state_.registry.save(matched);
        } catch (const std::exception& error) {
            publishFailure(error.what());
            co_return;
        }
        state_.stored = std::move(matched);
    }

    // 13. Publication of the chats.
    const bool authorised = state_.stored.authorizedAccountID == account.id;
    std::vector<CodexThreadState> chats;
    chats.reserve(next.size());
    for (auto& [key, state] : next) {
        CodexThreadState& thread = state.thread;
        if (const auto found = readThreads.find(key); found != readThreads.end()) {
            const CodexThreadState& readThread = *found->second;
            thread.name = readThread.name;
            thread.archived = readThread.archived;
            thread.availableForNewWork = readThread.archived == true ? false : readThread.known;
        } else if (thread.identity && thread.identity->surface == AgentExecutionSurface::desktop) {
            thread.availableForNewWork = preparedDesktopKeys.contains(key);
        }
        thread.phase = std::string(enumText(state.phase));
        thread.finalResponse = state.finalResponse;
        thread.known = thread.known && authorised;
        if (!authorised)
            thread.issue = "Bind the selected Brinlow account in Cursor settings";
        chats.push_back(thread);
    }
    state_.states = std::move(next);
    sortChatsByName(chats);
    state_.snapshot.chats = std::move(chats);
    state_.snapshot.lastScan = state_.now();
    state_.snapshot.issue =
        !state_.stored.authorizedAccountID || authorised
            ? std::nullopt
            : std::optional<std::string>(
                  "Cursor account changed; existing work remains held until its account is restored");
    state_.snapshot.confirmedMonthlyLimitCents =
        state_.stored.usageQualification ? std::optional(state_.stored.usageQualification->includedLimitCents)
                                         : std::nullopt;

    // 14. Included usage, unless a reader of its own is injected.
    if (!state_.closures.usageReader) {
        try {
            state_.snapshot.usage = AgentCapability{true, includedAllowance(account).source};
        } catch (const std::exception& error) {
            state_.snapshot.usage = AgentCapability{false, error.what()};
        }
    }

    // 15. Command-line delivery and the permission countdowns.
    const std::string& cliVersion = account.cliVersion;
    const std::string& desktopVersion = account.desktopVersion;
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

    // 16. The desktop chat selected in Cursor's window.
    state_.desktopPreflights.clear();
    std::optional<std::string> selected;
    try {
        selected = co_await state_.closures.selectedConversationReader();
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

    // 17. Its native preflight.
    const AgentTargetIdentity identity = *chat->identity;
    const AgentCapability preflight = co_await state_.closures.desktopProbe(identity);
    if (state_.stopped || !state_.account || state_.account->id != account.id)
        co_return;
    state_.desktopPreflights[identity] = preflight;
    if (preflight.qualified) {
        state_.snapshot.selectedDesktopTarget = identity;
        state_.snapshot.selectedDesktopVerifiedAt = state_.now();
    }
    if (!preflight.qualified) {
        std::string reason = preflight.reason;
        const auto failed = std::ranges::find_if(
            state_.stored.dispatches | std::views::reverse, [&](const CursorDispatchIntent& intent) {
                return intent.identity == identity && !intent.observedGeneration &&
                       intent.desktopFailureReason;
            });
        if (failed != (state_.stored.dispatches | std::views::reverse).end())
            reason += "; last delivery: " + *failed->desktopFailureReason;
        state_.snapshot.desktop = AgentCapability{false, std::move(reason)};
    } else if (state_.stored.desktopDeliveryVersion == desktopVersion &&
               state_.stored.desktopDeliveryReceiptVersion == desktopVersion && authorised) {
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
    std::unordered_set<std::string> known(state_.observedRuntimeKeys.begin(),
                                          state_.observedRuntimeKeys.end());
    for (const CursorSessionObservation& session : state_.stored.sessions)
        known.insert(session.state.thread.id);
    for (const CursorDispatchIntent& intent : state_.stored.dispatches)
        known.insert(intent.identity.key());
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
    for (auto& [key, state] : state_.states) {
        state.thread.known = false;
        state_.snapshot.chats.push_back(state.thread);
    }
}

} // namespace corvane
