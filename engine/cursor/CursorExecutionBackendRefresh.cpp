// The backend's snapshot refresh: the account, its chats, the hook observations, the prepared
// chats and the managed runs folded into the published chats and capabilities.

#include "domain/core/EnumText.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorQualificationReply.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "networking/cursor/CursorNativeUsage.hpp"

#include <algorithm>
#include <map>
#include <ranges>
#include <unordered_set>

namespace corvane {
namespace {

using Phase = CodexWorkState::Phase;

// A chat whose issue starts with exactly this text makes the refresh set a discovery issue, while
// the chats that were read still count. The match is on leading characters, case included, so it
// depends on the wording the session reader uses.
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

// Entry for callers outside the strand. Code already running in an onStrand body, such as
// admitAllowance or qualifyUsage, awaits refreshOnStrand directly instead.
asio::awaitable<void> CursorExecutionBackend::refresh(bool forceAccount) {
    return onStrand(
        [this, forceAccount]() -> asio::awaitable<void> { co_await refreshOnStrand(forceAccount); });
}

// Returns the reading itself and reports a problem by throwing. Callers turn the exception's text
// into a capability reason, and refreshNativeUsage also searches that text to recognise a stale
// reading. It needs both the bound account and a confirmed monthly limit before it reads anything.
WorkAllowance CursorExecutionBackend::includedAllowanceIssue(const CursorAccount& account) const {
    if (stored_.authorizedAccountID != account.id || !stored_.usageQualification)
        throw Refusal::unavailable("Confirm the included monthly allowance from Cursor Plan & Usage");
    return CursorNativeUsage(installation_).read(account, *stored_.usageQualification, now());
}

// Evidence is gathered in the local map `next`, each step adding to or overriding the one before:
// chats read, hook observations, prepared chats, then managed runs. Only then do states_ and the
// published chats change together, followed by the capabilities. Each await may let other work on
// this object run, so the account and the stop flag are checked again after the session read and
// the desktop probe. Failures of the account, the run records or a registry save end in
// publishFailure; other failures are narrowed to one chat or one capability.
asio::awaitable<void> CursorExecutionBackend::refreshOnStrand(bool forceAccount) {
    if (stopped_)
        co_return;
    // Cleared before anything can fail or return early, so a target is published only when this
    // refresh reaches a qualified preflight at its end.
    value_.selectedDesktopTarget.reset();
    value_.selectedDesktopVerifiedAt.reset();

    // 3. The account: the cached one while it is recent, else one read shared with other callers.
    CursorAccount account;
    // The cached account needs three things: no forced read, a recorded reading time, and an age
    // that the reuse rule accepts. A forced refresh skips the cache even if the account was read a
    // moment ago.
    if (!forceAccount && account_ && accountAt_ &&
        CursorReadingAge::reusedAccount().accepts(*accountAt_, now())) {
        account = *account_;
    } else {
        // An account that cannot be read now fails as its read would, without that read.
        std::optional<std::string> failure = accountUnavailability();
        if (!failure) {
            try {
                account = co_await sharedAccountRead();
            } catch (const std::exception& error) {
                // The failed task is dropped so that the next refresh starts a new read instead of
                // joining this one.
                accountTask_.reset();
                failure = error.what();
            }
        }
        if (failure) {
            // Forgetting the account and its time together stops a later unforced refresh from
            // reusing it, and makes isSourceStopped answer false until an account is read again.
            account_.reset();
            accountAt_.reset();
            publishFailure(*failure);
            co_return;
        }
        account_ = account;
        // Taken after the read has finished, so the account's age counts from the answer and not
        // from the request.
        accountAt_ = now();
    }

    // 4-6. The account's chats.
    std::vector<CodexWorkState> read;
    try {
        read = co_await closures_.sessionReader(account);
        // One unreadable chat is enough to set the general notice. No chat is dropped for it.
        const bool unreadable = std::ranges::any_of(read, [](const CodexWorkState& state) {
            return state.thread.issue && state.thread.issue->starts_with(metadataUnavailablePrefix);
        });
        value_.discoveryIssue =
            unreadable
                ? std::optional<std::string>("Some local chat metadata cannot be read; verified managed runs "
                                             "remain available")
                : std::nullopt;
    } catch (const std::exception& error) {
        // A failed session read does not end the refresh. It goes on with no chats read, and hook
        // observations, preparations and managed runs can still fill the list.
        read.clear();
        value_.discoveryIssue = error.what();
    }
    // While the reader was awaited, another call may have switched or dropped the account, or
    // stopped the backend. What was read then belongs to the wrong account, so the published chats
    // stay as they were.
    if (!account_ || account_->id != account.id || stopped_)
        co_return;

    // 7. The chats as read; of two with one key the first read counts.
    std::unordered_map<std::string, CodexWorkState> next;
    // Points into `read`, which must not change until publication. It keeps the reader's own view
    // of a chat even after later steps replace that chat's entry in `next`.
    std::unordered_map<std::string, const CodexThreadState*> readThreads;
    for (const CodexWorkState& state : read) {
        if (next.emplace(state.thread.id, state).second)
            readThreads.emplace(state.thread.id, &state.thread);
    }
    std::unordered_set<std::string> preparedDesktopKeys;
    // Looks through every stored session, whatever its account, so a placeholder is withheld for a
    // chat that any hook has reported.
    const auto observed = [&](const std::string& key) {
        return std::ranges::any_of(stored_.sessions, [&](const CursorSessionObservation& session) {
            return session.state.thread.id == key;
        });
    };

    // 8. The hook observations of this account.
    for (const CursorSessionObservation& session : stored_.sessions) {
        const auto& identity = session.state.thread.identity;
        if (!identity || identity->accountID != account.id)
            continue;
        const std::string& key = session.state.thread.id;
        // Three cases. A chat not read is added from the hook. A chat read without a workspace, or
        // with the same one, takes the hook's state whole. If the read says /a and the hook says
        // /b, the read state stays and only its issue is set. Several sessions with one key are
        // applied in stored order, each compared with the result so far.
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
    const std::string cli = cliExecutable();
    for (const CursorCLIPreparation& preparation :
         stored_.preparations.value_or(std::vector<CursorCLIPreparation>{})) {
        // A preparation counts only for the present account, CLI version and executable, and once
        // it has a native ID, since the chat's key is built from that ID. After a CLI upgrade the
        // older preparations are passed over.
        if (preparation.accountID != account.id || preparation.cliVersion != account.cliVersion ||
            !preparation.nativeID || preparation.executable != cli) {
            continue;
        }
        const AgentTargetIdentity identity = cliTargetIdentity(preparation, *preparation.nativeID);
        const std::string key = identity.key();
        // A placeholder carries no messages or progress, so it must not displace a chat for which
        // there is real evidence.
        if (observed(key) || next.contains(key))
            continue;
        next.emplace(key,
                     preparedChatPlaceholder(key, identity, preparation.workspace, "Cursor CLI (prepared)"));
    }

    // 10. Prepared desktop chats that are still unsent drafts.
    const std::string application = appExecutable();
    for (const CursorDesktopPreparation& preparation :
         stored_.desktopPreparations.value_or(std::vector<CursorDesktopPreparation>{})) {
        // The same test as for command-line chats, with the desktop version and application. Here
        // the identity is stored with the preparation and need not be built.
        if (preparation.desktopVersion != account.desktopVersion ||
            preparation.source.accountID != account.id || !preparation.identity ||
            preparation.identity->executable != application) {
            continue;
        }
        const AgentTargetIdentity& identity = *preparation.identity;
        const std::string key = identity.key();
        // A recorded dispatch to this chat, whatever its outcome, rules it out as an unsent draft,
        // so the draft reader is asked only about chats that have none.
        if (next.contains(key) || observed(key) ||
            std::ranges::any_of(stored_.dispatches, [&](const CursorDispatchIntent& intent) {
                return intent.identity.key() == key;
            })) {
            continue;
        }
        bool draft = false;
        try {
            draft = closures_.desktopDraftReader(identity);
        } catch (const std::exception&) {
            // A draft that cannot be checked gets no placeholder.
        }
        if (!draft)
            continue;
        next.emplace(key,
                     preparedChatPlaceholder(key, identity, identity.workspace, "Cursor desktop (prepared)"));
        // Remembered for publication, where a desktop chat that the reader did not show is open
        // for new work only if its key is in this set.
        preparedDesktopKeys.insert(key);
    }

    // 11. Managed runs, earliest prepared first, so that a chat's latest run decides.
    std::vector<CursorManagedRun> records;
    // Unlike a single unreadable run, a failure to list the runs ends the refresh. states_ has not
    // been replaced yet, so publishFailure lists the chats of the previous refresh.
    try {
        records = runs_.records();
    } catch (const std::exception& error) {
        publishFailure(error.what());
        co_return;
    }
    // Later runs overwrite earlier ones in the map. With runs prepared at 10:00 and 10:05 for one
    // chat, the 10:05 run is applied last and its state stays. Equal times keep the order in which
    // the records came.
    std::ranges::stable_sort(records, {}, &CursorManagedRun::preparedAt);
    for (const CursorManagedRun& run : records) {
        if (run.identity.accountID != account.id)
            continue;
        const std::string key = run.identity.key();
        // Recorded before the run is observed, so a run whose output cannot be read still leaves
        // its key here.
        observedRuntimeKeys_.insert(key);
        CodexWorkState runState;
        try {
            runState = runs_.observe(run, now());
        } catch (const std::exception& error) {
            // One unreadable run does not stop the others: its chat alone is no longer vouched for.
            next.insert_or_assign(key, unreadableRunState(run, key, states_, error.what()));
            continue;
        }
        const auto session =
            std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& candidate) {
                return candidate.state.thread.id == key;
            });
        // The hook wins only if it is newer than the run's preparation and does not belong to this
        // same run. For a run prepared at 10:00, a hook at 10:05 with no run ID or a different one
        // means that the chat moved on by other means. IDs are compared in lower case so that
        // letter case alone never makes two runs differ.
        if (session != stored_.sessions.end() && session->observedAt > run.preparedAt &&
            (!session->context.cursorRunID ||
             text::lowercased(*session->context.cursorRunID) != run.runID.lowercaseText())) {
            // The hook's state is the base, and the run's messages are appended only where no
            // equal message is present, so one seen by both sources appears once.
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
        // The proof is judged on the run's own state, not on the merged one. The run must have
        // completed with the qualification reply, used the current executable under the bound
        // account, and show its exact message with a start time; the text alone is not enough.
        if (!thread.known || runState.phase != Phase::completed ||
            !isCursorQualificationReply(runState.finalResponse) || run.identity.executable != cli ||
            stored_.authorizedAccountID != account.id ||
            std::ranges::none_of(thread.messages, [&](const CodexObservedMessage& message) {
                return message.text == run.message && message.startedAt;
            })) {
            continue;
        }
        // The run must trace back to a dispatch recorded as a qualification test, with the same
        // ID, identity and message, and made for the CLI version now in use. An ordinary send
        // therefore never qualifies delivery.
        const auto intent =
            std::ranges::find_if(stored_.dispatches, [&](const CursorDispatchIntent& candidate) {
                return candidate.id == run.runID && candidate.identity == run.identity &&
                       candidate.message == run.message && candidate.qualification &&
                       candidate.providerVersion == account.cliVersion;
            });
        // Avoids saving the registry again on every refresh: once this version is recorded and the
        // intent has its generation, nothing is left to write. If either is missing, both are set.
        if (intent == stored_.dispatches.end() ||
            (stored_.cliDeliveryVersion == account.cliVersion && intent->observedGeneration)) {
            continue;
        }
        // The change is made on a copy, saved, and only then taken into memory, so a failed save
        // leaves stored_ as it was.
        CursorRegistryState qualified = stored_;
        qualified.cliDeliveryVersion = account.cliVersion;
        // `intent` points into stored_.dispatches, so its position is used to reach the same entry
        // in the copy. The iterator is invalid once stored_ is replaced below and must not be used
        // after that.
        qualified.dispatches[static_cast<std::size_t>(intent - stored_.dispatches.begin())]
            .observedGeneration = thread.latestTurn;
        try {
            registry_.save(qualified);
        } catch (const std::exception& error) {
            publishFailure(error.what());
            co_return;
        }
        stored_ = std::move(qualified);
    }

    // 12. The desktop delivery proof.
    CursorRegistryState matched = stored_;
    if (matchDispatchIntents(matched, account)) {
        try {
            registry_.save(matched);
        } catch (const std::exception& error) {
            publishFailure(error.what());
            co_return;
        }
        stored_ = std::move(matched);
    }

    // 13. Publication of the chats.
    const bool authorised = stored_.authorizedAccountID == account.id;
    std::vector<CodexThreadState> chats;
    chats.reserve(next.size());
    for (auto& [key, state] : next) {
        CodexThreadState& thread = state.thread;
        // Name and archive state come from the reader even where a hook or run supplied the rest.
        // An archived chat is closed to new work; otherwise the reader's own known flag decides,
        // and an unset archive state counts as not archived.
        if (const auto found = readThreads.find(key); found != readThreads.end()) {
            const CodexThreadState& readThread = *found->second;
            thread.name = readThread.name;
            thread.archived = readThread.archived;
            thread.availableForNewWork = readThread.archived == true ? false : readThread.known;
        } else if (thread.identity && thread.identity->surface == AgentExecutionSurface::desktop) {
            thread.availableForNewWork = preparedDesktopKeys.contains(key);
        }
        // The published list holds threads without their work states, so phase and final response
        // are copied onto the thread.
        thread.phase = std::string(enumText(state.phase));
        thread.finalResponse = state.finalResponse;
        // The binding can only lower this flag: a chat already not known stays so under the right
        // account. Without the binding, the message below replaces any more specific issue.
        thread.known = thread.known && authorised;
        if (!authorised)
            thread.issue = "Bind the selected Brinlow account in Cursor settings";
        chats.push_back(thread);
    }
    // Done only now because unreadableRunState needed the previous states above. The published
    // chats are copies, so moving the map does not affect them.
    states_ = std::move(next);
    sortChatsByName(chats);
    value_.chats = std::move(chats);
    value_.lastScan = now();
    // No bound account gives no general issue, nor does the right one; only a different bound
    // account does. This also clears the text of an earlier publishFailure. admitAllowance and
    // inventoryTarget refuse to go on while an issue is set.
    value_.issue =
        !stored_.authorizedAccountID || authorised
            ? std::nullopt
            : std::optional<std::string>(
                  "Cursor account changed; existing work remains held until its account is restored");
    value_.confirmedMonthlyLimitCents = stored_.usageQualification
                                            ? std::optional(stored_.usageQualification->includedLimitCents)
                                            : std::nullopt;

    // 14. Included usage, unless a reader of its own is injected.
    if (!closures_.usageReader) {
        try {
            value_.usage = AgentCapability{true, includedAllowanceIssue(account).source};
        } catch (const std::exception& error) {
            value_.usage = AgentCapability{false, error.what()};
        }
    }

    // 15. Command-line delivery and the permission countdowns.
    const std::string& cliVersion = account.cliVersion;
    const std::string& desktopVersion = account.desktopVersion;
    // Proof holds for one exact version. If delivery was proved on 1.2 and the account now reports
    // 1.3, the test has to be sent again.
    const bool cliDelivery = stored_.cliDeliveryVersion == cliVersion;
    value_.cli =
        AgentCapability{cliDelivery && authorised,
                        cliDelivery ? "Managed CLI delivery qualified for " + cliVersion
                                    : "Send a bounded CLI test after verifying its workspace and ownership"};
    const bool cliCountdown = stored_.cliApprovalVersion == cliVersion && authorised;
    const bool desktopCountdown = stored_.desktopApprovalVersion == desktopVersion && authorised;
    value_.desktopApprovals = AgentCapability{
        desktopCountdown, desktopCountdown
                              ? "Native desktop permission countdown qualified for " + desktopVersion
                              : "Run a bounded desktop permission test for " + desktopVersion};
    // Either surface is enough for the general capability. When both qualify, the reason names the
    // CLI.
    value_.approvals = AgentCapability{cliCountdown || desktopCountdown,
                                       cliCountdown       ? "Native CLI permission countdown qualified"
                                       : desktopCountdown ? "Native desktop permission countdown qualified"
                                                          : "Run a bounded native permission test"};

    // 16. The desktop chat selected in Cursor's window.
    desktopPreflights_.clear();
    std::optional<std::string> selected;
    try {
        selected = co_await closures_.selectedConversationReader();
    } catch (const std::exception&) {
        // An unreadable selection counts as none.
    }
    const std::optional<std::string> selectedID =
        CursorDesktopTargeting::conversationID(CursorDesktopApprovalMatcher::unquoted(selected));
    // The check of selectedID sits inside the predicate, so without a selection no chat matches.
    // Since known already includes the account binding, an unbound account never gets as far as
    // the probe.
    const auto chat = std::ranges::find_if(value_.chats, [&](const CodexThreadState& candidate) {
        return selectedID && candidate.known && candidate.identity &&
               candidate.identity->surface == AgentExecutionSurface::desktop &&
               candidate.identity->conversationID == *selectedID;
    });
    if (chat == value_.chats.end()) {
        value_.desktop = AgentCapability{
            false,
            "Select a local Cursor chat with a verified workspace; the native selected UUID must match"};
        co_return;
    }

    // 17. Its native preflight.
    const AgentTargetIdentity identity = *chat->identity;
    const AgentCapability preflight = co_await closures_.desktopProbe(identity);
    // The probe's answer is dropped if the account changed or the backend stopped while it ran.
    if (stopped_ || !account_ || account_->id != account.id)
        co_return;
    desktopPreflights_[identity] = preflight;
    if (preflight.qualified) {
        value_.selectedDesktopTarget = identity;
        // Uses the qualification clock, which refreshUsageForQualification also uses to judge how
        // fresh a reading is.
        value_.selectedDesktopVerifiedAt = closures_.qualificationNow();
    }
    if (!preflight.qualified) {
        std::string reason = preflight.reason;
        // Searches from the newest entry back for a dispatch to this chat that failed and was
        // never observed, so the latest such failure is appended. A preflight reason "X" and a
        // failure "Y" give "X; last delivery: Y".
        const auto failed = std::ranges::find_if(
            stored_.dispatches | std::views::reverse, [&](const CursorDispatchIntent& intent) {
                return intent.identity == identity && !intent.observedGeneration &&
                       intent.desktopFailureReason;
            });
        if (failed != (stored_.dispatches | std::views::reverse).end())
            reason += "; last delivery: " + *failed->desktopFailureReason;
        value_.desktop = AgentCapability{false, std::move(reason)};
    } else if (stored_.desktopDeliveryVersion == desktopVersion &&
               stored_.desktopDeliveryReceiptVersion == desktopVersion && authorised) {
        value_.desktop = AgentCapability{true, "Local desktop delivery qualified for " + desktopVersion};
    } else {
        value_.desktop = AgentCapability{false, "Send a bounded desktop delivery test"};
    }
}

// Nothing can be vouched for after a failed refresh: every chat reads not known, and the
// capabilities that depend on the refresh lose their qualification.
void CursorExecutionBackend::publishFailure(const std::string& text) {
    desktopPreflights_.clear();
    value_.selectedDesktopTarget.reset();
    value_.selectedDesktopVerifiedAt.reset();
    value_.issue = text;
    value_.usage = AgentCapability{false, text};
    value_.desktopApprovals = AgentCapability{false, text};
    value_.cli.qualified = false;
    value_.desktop.qualified = false;
    value_.approvals.qualified = false;
    value_.chats.clear();
    for (auto& [key, state] : states_) {
        state.thread.known = false;
        value_.chats.push_back(state.thread);
    }
}

} // namespace corvane
