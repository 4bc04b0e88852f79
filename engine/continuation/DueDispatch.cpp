#include "engine/continuation/DueDispatch.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"
#include "domain/work/CodexDelivery.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "engine/continuation/DeliveryFailure.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

const std::string desktopUnavailableText =
    "Desktop unavailable; unlock the original account before continuing";
const std::string unknownSessionFormatText = "Unknown session format";
const std::string managedWorkRetainsText =
    "Managed work or qualification retains this request; no independent retry";
const std::string failureNotLatestText = "Original failure is no longer the latest turn";
const std::string canonicalTaskOwnsText = "This failure belongs to an existing canonical task";
const std::string workspaceOwnedText = "Another managed turn or chat owns this workspace";
const std::string retryAccountChangedText = "Original retry account changed; reconcile before dispatch";
const std::string concurrencyReachedText = "Managed concurrency limit reached";
const std::string chatChangedText = "Chat changed while opening; rechecking before continuing";
const std::string accountChangedText = "Account changed while opening; rechecking before continuing";
const std::string workspaceBecameActiveText = "Another chat became active in this workspace";
const std::string uncertainResultText = "Submission result is uncertain: ";

// Why an action whose tool could not be started lastingStartAttempts times was given up.
std::string startGivenUp(std::string_view detail) {
    return "Codex could not be started for this message " + text::decimal(DueDispatch::lastingStartAttempts) +
           " times (" + std::string(detail) + "), so it was not sent and is not tried again";
}

// Whether the conversation is reached on a command-line surface, which needs no desktop.
bool reachedOnCommandLine(const ConversationRef& thread) {
    return thread.visit(
        [](const CodexConversationReference&) { return false; },
        [](const ScopedCodexThread&) { return false; },
        [](const CursorTargetReference& cursor) { return cursor.surface == AgentExecutionSurface::cli; },
        [](const NativeSessionReference& native) { return native.surface == AgentExecutionSurface::cli; });
}

bool isCodexQueueError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CodexQueueError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

asio::awaitable<void> DueDispatch::dispatch(Uuid id) {
    // Step 1: entry. `entry` is the action as found here; the intent is built from it.
    const std::int64_t generation = state_.admissionGeneration;
    const std::optional<ContinuationAction> found = state_.store.lookUp(id);
    if (!found)
        co_return;
    const ContinuationAction entry = *found;
    const auto configuration = [this]() -> const ContinuationConfiguration& {
        return state_.store.configuration();
    };
    if (!isUnsent(entry.state) || !state_.active || state_.policyUpdates != 0 || configuration().stopped ||
        configuration().paused) {
        co_return;
    }
    if (with_.requiresInteractiveDesktop && !state_.interactive && !reachedOnCommandLine(entry.thread)) {
        state_.store.retryLater(entry, desktopUnavailableText);
        co_return;
    }
    const auto resumingApplies = [&](const ContinuationAction& action) {
        return !action.failureID || configuration().recoveryEnabled(action.thread.key());
    };
    if (!resumingApplies(entry))
        co_return;

    // The action as it stands now, when it is still there and unsent: every record that follows
    // a wait starts from this version, so that the owner's changes made meanwhile are kept.
    const auto current = [&]() -> std::optional<ContinuationAction> {
        auto now = state_.store.lookUp(id);
        if (now && !isUnsent(now->state))
            now.reset();
        return now;
    };
    const auto retryCurrent = [&](std::string reason) {
        if (const auto now = current())
            state_.store.retryLater(*now, std::move(reason));
    };
    const auto updateCurrent = [&](ContinuationState state, std::string reason) {
        if (const auto now = current())
            state_.store.update(*now, state, std::move(reason));
    };
    const auto unowned = [&] {
        return !state_.queueCommandInFlight && !state_.ownsThread(entry.thread.key());
    };

    // Step 2: read the conversation.
    std::exception_ptr failure;
    CodexThreadState chat;
    try {
        chat = co_await with_.read(entry.thread, state_.store.configuration());
        if (!chat.known)
            throw Refusal::unavailable(chat.issue.value_or(unknownSessionFormatText));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Failure path R.
        const auto now = current();
        if (now && state_.active && !configuration().stopped && resumingApplies(*now))
            state_.store.retryLater(*now, continuation::failureDescription(failure));
        co_return;
    }

    // Step 3: recheck after the read.
    if (!state_.active || state_.policyUpdates != 0 || state_.admissionGeneration != generation ||
        !current() || configuration().stopped || configuration().paused || !resumingApplies(entry) ||
        !unowned() || (with_.workQueue && with_.workQueue->startupIssue())) {
        co_return;
    }

    // Step 4: the failure an armed action answers.
    if (entry.failureID) {
        if (continuation::isQueueDispatchedTurn(chat)) {
            updateCurrent(ContinuationState::cancelled, managedWorkRetainsText);
            co_return;
        }
        if (!continuation::matchesCurrentFailure(entry, chat)) {
            updateCurrent(ContinuationState::superseded, failureNotLatestText);
            co_return;
        }
        if (std::ranges::any_of(state_.recoverySources,
                                [&](const WorkRecoverySource& source) { return source.matches(chat); })) {
            updateCurrent(ContinuationState::superseded, canonicalTaskOwnsText);
            co_return;
        }
    }

    // Step 5: the workspace.
    bool conflicting = false;
    if (with_.workQueue)
        conflicting = co_await with_.workQueue->conflicts(chat.workspace, entry.thread.key());
    if (conflicting || state_.workspaceBusy(chat, id)) {
        retryCurrent(workspaceOwnedText);
        co_return;
    }

    // Step 6: admission on an account.
    std::optional<Uuid> admitted;
    if (with_.admit) {
        try {
            admitted = co_await with_.admit(chat, entry.message, state_.store.configuration());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Failure path M.
            if (state_.active && !configuration().paused && !configuration().stopped)
                retryCurrent(continuation::failureDescription(failure));
            co_return;
        }
    }

    // Step 7: the account and the concurrency limits.
    if (with_.routing) {
        if (entry.accountContextID && entry.accountContextID != admitted) {
            retryCurrent(retryAccountChangedText);
            co_return;
        }
        const RoutingSnapshot routing = co_await with_.routing->snapshot();
        std::vector<DispatchReservation> reservations;
        if (with_.workQueue)
            reservations = co_await with_.workQueue->reservations();
        std::vector<ContinuationAction> inFlight;
        std::ranges::copy_if(state_.store.actions(), std::back_inserter(inFlight),
                             [&](const ContinuationAction& action) {
                                 return action.id != id && continuation::isPossibleContinuation(action);
                             });
        std::int64_t accountLimit = 1;
        if (admitted) {
            const auto account = std::ranges::find(routing.accounts, *admitted, &AccountContext::id);
            if (account != routing.accounts.end())
                accountLimit = account->maximumConcurrentTasks;
        }
        const auto total = static_cast<std::int64_t>(inFlight.size() + reservations.size());
        const auto onAccount = static_cast<std::int64_t>(
            std::ranges::count_if(reservations,
                                  [&](const DispatchReservation& held) {
                                      return !held.accountID || held.accountID == admitted;
                                  }) +
            std::ranges::count_if(inFlight, [&](const ContinuationAction& action) {
                return !action.accountContextID || action.accountContextID == admitted;
            }));
        if (total >= routing.configuration.maximumConcurrentTasks || onAccount >= accountLimit) {
            retryCurrent(concurrencyReachedText);
            co_return;
        }
    }

    // Step 8: opening the conversation.
    if (with_.prepare) {
        if (!state_.active || state_.policyUpdates != 0 || state_.admissionGeneration != generation ||
            configuration().paused || configuration().stopped || !current() || !unowned()) {
            co_return;
        }
        const auto openingStillCurrent = [&] {
            return state_.active && state_.admissionGeneration == generation && current();
        };
        bool opened = false;
        try {
            co_await with_.prepare(entry.thread, state_.store.configuration());
            opened = true;
            if (openingStillCurrent()) {
                const CodexThreadState reopened =
                    co_await with_.read(entry.thread, state_.store.configuration());
                if (reopened != chat)
                    throw Refusal::unavailable(chatChangedText);
                if (with_.admit) {
                    const std::optional<Uuid> readmitted =
                        co_await with_.admit(chat, entry.message, state_.store.configuration());
                    if (readmitted != admitted)
                        throw Refusal::unavailable(accountChangedText);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Failure path O.
            if (openingStillCurrent())
                retryCurrent(continuation::failureDescription(failure));
            co_return;
        }
        if (opened && !openingStillCurrent())
            co_return;
    }

    // Step 9: the final recheck.
    if (!state_.active || state_.policyUpdates != 0 || state_.admissionGeneration != generation ||
        configuration().paused || configuration().stopped || !current() || !resumingApplies(entry) ||
        !unowned()) {
        co_return;
    }
    if (state_.workspaceBusy(chat, id)) {
        retryCurrent(workspaceBecameActiveText);
        co_return;
    }

    // Step 10: the intent, journaled before anything leaves.
    ContinuationAction intent =
        CodexDelivery::intent(entry, chat, state_.store.clock().now(), platform::randomUuid());
    const bool cursorChat = entry.thread.isCursorTarget();
    if (entry.failureID && with_.stampsAutomaticDesktopMessages && !cursorChat &&
        !entry.thread.isNativeSession()) {
        intent.deliveryMessage = DispatchMarker::marked(*intent.attemptID, entry.message);
    }
    intent.workspace = chat.workspace;
    intent.accountContextID = admitted;
    state_.store.record(intent);

    // Step 11: the send. Step 12: its outcome, whatever the engine's state is by then.
    try {
        co_await with_.queue(entry.thread, intent.deliveryMessage.value_or(entry.message),
                             state_.store.configuration());
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<std::string> lasting = failure ? lastingStartFailure(failure) : std::nullopt;
    const std::int64_t lastingStarts = lasting ? ++state_.lastingStartFailures[id] : 0;
    if (!lasting || lastingStarts >= lastingStartAttempts)
        state_.lastingStartFailures.erase(id);
    if (!failure) {
        state_.store.update(intent, ContinuationState::queued,
                            std::string(cursorChat ? "Cursor" : "Codex") +
                                " accepted delivery; waiting for matching turn evidence");
    } else if (provenUnsent(failure)) {
        ContinuationAction unsent = intent;
        unsent.submittedAt.reset();
        if (lasting && lastingStarts >= lastingStartAttempts)
            // Nothing was handed over, and starting the tool again would fail the same way.
            state_.store.update(unsent, ContinuationState::cancelled, startGivenUp(*lasting));
        else if (unsent.failureID && !configuration().recoveryEnabled(unsent.thread.key()))
            state_.store.update(unsent, ContinuationState::waiting, std::string(continuation::retryHeld));
        else
            state_.store.retryLater(unsent, continuation::failureDescription(failure));
    } else if (isCodexQueueError(failure)) {
        state_.store.update(intent, ContinuationState::uncertain, continuation::failureDescription(failure));
    } else {
        state_.store.update(intent, ContinuationState::uncertain,
                            uncertainResultText + continuation::failureDescription(failure));
    }
}

} // namespace corvane
