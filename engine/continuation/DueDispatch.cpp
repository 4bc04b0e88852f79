#include "engine/continuation/DueDispatch.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/core/PlatformWording.hpp"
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

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
namespace {

const std::string desktopUnavailableText(
    platformText("Desktop unavailable; unlock the original account before continuing"));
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

void DueDispatch::policyUpdate(bool begin) {
    policyUpdates_ = std::max<std::int64_t>(0, policyUpdates_ + (begin ? 1 : -1));
    ++admissionGeneration_;
}

void DueDispatch::setInteractive(bool interactive) {
    if (interactive != interactive_)
        ++admissionGeneration_;
    interactive_ = interactive;
}

asio::awaitable<void> DueDispatch::dispatch(Uuid id) {
    const std::optional<ContinuationAction> found = state_.store().lookUp(id);
    if (!found)
        co_return;
    Attempt attempt{.id = id,
                    .generation = admissionGeneration_,
                    .entry = *found,
                    .program = {},
                    .chat = {},
                    .admitted = {}};
    // Every guard that waits may find the world changed when it resumes, so each one after a wait
    // asks again what it depends on; nothing is journaled as sent until all of them held.
    using Guard = asio::awaitable<Step> (DueDispatch::*)(Attempt&);
    static constexpr std::array<Guard, 9> guards{&DueDispatch::mayBegin,
                                                 &DueDispatch::readChat,
                                                 &DueDispatch::stillDueOnceRead,
                                                 &DueDispatch::answersTheLatestFailure,
                                                 &DueDispatch::workspaceFree,
                                                 &DueDispatch::admitOnAccount,
                                                 &DueDispatch::withinConcurrencyLimits,
                                                 &DueDispatch::openChat,
                                                 &DueDispatch::stillDueToSend};
    for (const Guard guard : guards) {
        if ((co_await (this->*guard)(attempt)).stops())
            co_return;
    }
    co_await send(attempt);
}

bool DueDispatch::stillDue(const Attempt& attempt) const {
    return state_.active() && policyUpdates_ == 0 && admissionGeneration_ == attempt.generation &&
           !configuration().stopped && !configuration().paused && current(attempt).has_value();
}

bool DueDispatch::resumingApplies(const ContinuationAction& action) const {
    return !action.failureID || configuration().recoveryEnabled(action.thread);
}

bool DueDispatch::unowned(const Attempt& attempt) const {
    return !ownership_.changing() && !ownership_.ownsThread(attempt.entry.thread);
}

std::optional<ContinuationAction> DueDispatch::current(const Attempt& attempt) const {
    std::optional<ContinuationAction> now = state_.store().lookUp(attempt.id);
    if (now && !isUnsent(now->state))
        now.reset();
    return now;
}

DueDispatch::Step DueDispatch::retryCurrent(const Attempt& attempt, std::string reason) {
    if (const auto now = current(attempt))
        state_.store().retryLater(*now, reason);
    return Step::stop(std::move(reason));
}

DueDispatch::Step DueDispatch::updateCurrent(const Attempt& attempt, ContinuationState state,
                                             std::string reason) {
    if (const auto now = current(attempt))
        state_.store().update(*now, state, reason);
    return Step::stop(std::move(reason));
}

// An action the engine may not send now is left as it is; one that waits for the desktop is
// retried later, since a locked or absent desktop passes by itself.
asio::awaitable<DueDispatch::Step> DueDispatch::mayBegin(Attempt& attempt) {
    if (!stillDue(attempt))
        co_return Step::stop("the engine may not send now");
    if (with_.requiresInteractiveDesktop && !interactive_ && !reachedOnCommandLine(attempt.entry.thread))
        co_return retryCurrent(attempt, desktopUnavailableText);
    if (!resumingApplies(attempt.entry))
        co_return Step::stop("recovery is off for this chat");
    co_return Step::goOn();
}

// What the dispatch runs is resolved as it reads the chat, once for all of its steps. A chat that
// cannot be read, or is of no known form, waits and is read again later, unless the engine
// stopped or the owner turned recovery off meanwhile.
asio::awaitable<DueDispatch::Step> DueDispatch::readChat(Attempt& attempt) {
    std::exception_ptr failure;
    try {
        attempt.program = co_await with_.chats->program(attempt.entry.thread, configuration());
        attempt.chat = co_await with_.chats->read(attempt.entry.thread, configuration(), attempt.program);
        if (!attempt.chat.known)
            throw Refusal::unavailable(attempt.chat.issue.value_or(unknownSessionFormatText));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return Step::goOn();
    std::string reason = continuation::failureDescription(failure);
    const auto now = current(attempt);
    if (now && state_.active() && !configuration().stopped && resumingApplies(*now))
        state_.store().retryLater(*now, reason);
    co_return Step::stop(std::move(reason));
}

// The read waited: the owner, the work queue or another cycle may have changed everything the
// entry decided by, and a queue that failed to start must not be raced.
asio::awaitable<DueDispatch::Step> DueDispatch::stillDueOnceRead(Attempt& attempt) {
    if (!stillDue(attempt) || !resumingApplies(attempt.entry) || !unowned(attempt) ||
        (with_.workQueue && with_.workQueue->startupIssue())) {
        co_return Step::stop("changed while the chat was read");
    }
    co_return Step::goOn();
}

// An action armed on a failure resumes that failure only: a chat the work queue drives, a newer
// turn, or a failure a queue task already continues means it no longer applies.
asio::awaitable<DueDispatch::Step> DueDispatch::answersTheLatestFailure(Attempt& attempt) {
    if (!attempt.entry.failureID)
        co_return Step::goOn();
    const CodexThreadState& chat = attempt.chat;
    if (continuation::isQueueDispatchedTurn(chat))
        co_return updateCurrent(attempt, ContinuationState::cancelled, managedWorkRetainsText);
    if (!continuation::matchesCurrentFailure(attempt.entry, chat))
        co_return updateCurrent(attempt, ContinuationState::superseded, failureNotLatestText);
    if (ownership_.continuesFailure(chat))
        co_return updateCurrent(attempt, ContinuationState::superseded, canonicalTaskOwnsText);
    co_return Step::goOn();
}

// One turn at a time in a workspace: another chat working there, or another send in flight to
// it, makes the action wait.
asio::awaitable<DueDispatch::Step> DueDispatch::workspaceFree(Attempt& attempt) {
    bool conflicting = false;
    if (with_.workQueue)
        conflicting = co_await with_.workQueue->conflicts(attempt.chat.workspace, attempt.entry.thread);
    const ChatActivity::CanonicalWorkspaces canonical = co_await canonicalWorkspaces(attempt);
    if (!stillDue(attempt))
        co_return Step::stop("changed while the workspaces were looked at");
    if (conflicting || activity_.workspaceBusy(attempt.chat, attempt.id, canonical))
        co_return retryCurrent(attempt, workspaceOwnedText);
    co_return Step::goOn();
}

// The account the chat runs on must admit the message; a refusal waits unless the engine stopped
// or the owner paused or stopped resuming meanwhile.
asio::awaitable<DueDispatch::Step> DueDispatch::admitOnAccount(Attempt& attempt) {
    if (!with_.admission)
        co_return Step::goOn();
    std::exception_ptr failure;
    try {
        attempt.admitted = co_await with_.admission->admit(
            attempt.entry.thread, attempt.chat, attempt.entry.message, configuration(), attempt.program);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return Step::goOn();
    std::string reason = continuation::failureDescription(failure);
    if (state_.active() && !configuration().paused && !configuration().stopped)
        co_return retryCurrent(attempt, std::move(reason));
    co_return Step::stop(std::move(reason));
}

// With accounts routed, a retry stays on the account it was armed for, and the sends in flight
// (this engine's and the work queue's reservations) stay within the overall and the account's
// limits.
asio::awaitable<DueDispatch::Step> DueDispatch::withinConcurrencyLimits(Attempt& attempt) {
    if (!with_.routing)
        co_return Step::goOn();
    const std::optional<Uuid>& admitted = attempt.admitted;
    if (attempt.entry.accountContextID && attempt.entry.accountContextID != admitted)
        co_return retryCurrent(attempt, retryAccountChangedText);
    const RoutingSnapshot routing = co_await with_.routing->snapshot();
    std::vector<DispatchReservation> reservations;
    if (with_.workQueue)
        reservations = co_await with_.workQueue->reservations();
    std::vector<ContinuationAction> inFlight;
    std::ranges::copy_if(state_.store().actions(), std::back_inserter(inFlight),
                         [&](const ContinuationAction& action) {
                             return action.id != attempt.id && continuation::isPossibleContinuation(action);
                         });
    std::int64_t accountLimit = 1;
    if (admitted) {
        const auto account = std::ranges::find(routing.accounts, *admitted, &AccountContext::id);
        if (account != routing.accounts.end())
            accountLimit = account->maximumConcurrentTasks;
    }
    const auto total = static_cast<std::int64_t>(inFlight.size() + reservations.size());
    const auto onAccount = static_cast<std::int64_t>(
        std::ranges::count_if(
            reservations,
            [&](const DispatchReservation& held) { return !held.accountID || held.accountID == admitted; }) +
        std::ranges::count_if(inFlight, [&](const ContinuationAction& action) {
            return !action.accountContextID || action.accountContextID == admitted;
        }));
    if (total >= routing.configuration.maximumConcurrentTasks || onAccount >= accountLimit)
        co_return retryCurrent(attempt, concurrencyReachedText);
    co_return Step::goOn();
}

// The last look at the chat before the send. Opening a chat can change it, and its user may have
// gone on with it while it was read, admitted and opened: after every opening it is read and
// admitted again, and a chat or account that changed waits for the next cycle to decide afresh.
// What happens to the action once the engine moved on (stopped, a new admission generation, the
// action gone or sent) is not this dispatch's to record.
asio::awaitable<DueDispatch::Step> DueDispatch::openChat(Attempt& attempt) {
    if (!with_.opening)
        co_return Step::goOn();
    if (!stillDue(attempt) || !unowned(attempt))
        co_return Step::stop("changed before the chat was opened");
    const auto openingStillCurrent = [&] {
        return state_.active() && admissionGeneration_ == attempt.generation && current(attempt);
    };
    std::exception_ptr failure;
    try {
        co_await with_.opening->open(attempt.entry.thread, configuration(), attempt.program);
        if (openingStillCurrent()) {
            const CodexThreadState reopened =
                co_await with_.chats->read(attempt.entry.thread, configuration(), attempt.program);
            if (reopened != attempt.chat)
                throw Refusal::unavailable(chatChangedText);
            if (with_.admission) {
                const std::optional<Uuid> readmitted =
                    co_await with_.admission->admit(attempt.entry.thread, attempt.chat, attempt.entry.message,
                                                    configuration(), attempt.program);
                if (readmitted != attempt.admitted)
                    throw Refusal::unavailable(accountChangedText);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::string reason = continuation::failureDescription(failure);
        if (openingStillCurrent())
            co_return retryCurrent(attempt, std::move(reason));
        co_return Step::stop(std::move(reason));
    }
    if (!openingStillCurrent())
        co_return Step::stop("changed while the chat was opened");
    co_return Step::goOn();
}

// The last look before the intent is journaled: everything the earlier guards waited on may have
// changed, and another chat may have started working in the workspace meanwhile.
asio::awaitable<DueDispatch::Step> DueDispatch::stillDueToSend(Attempt& attempt) {
    const ChatActivity::CanonicalWorkspaces canonical = co_await canonicalWorkspaces(attempt);
    if (!stillDue(attempt) || !resumingApplies(attempt.entry) || !unowned(attempt))
        co_return Step::stop("changed before the send");
    if (activity_.workspaceBusy(attempt.chat, attempt.id, canonical))
        co_return retryCurrent(attempt, workspaceBecameActiveText);
    co_return Step::goOn();
}

asio::awaitable<ChatActivity::CanonicalWorkspaces>
DueDispatch::canonicalWorkspaces(const Attempt& attempt) const {
    std::vector<std::string> written = activity_.comparedWorkspaces(attempt.chat, attempt.id);
    std::vector<std::string> canonical = written;
    if (with_.workspaces && !written.empty())
        canonical = co_await with_.workspaces->canonical(written);
    ChatActivity::CanonicalWorkspaces forms;
    for (std::size_t index = 0; index < written.size() && index < canonical.size(); ++index)
        forms.emplace(std::move(written[index]), std::move(canonical[index]));
    co_return forms;
}

// The intent is journaled before anything leaves, so that a crash during the send leaves an
// action that is never sent again. The outcome is recorded whatever the engine's state is by
// then: only a failure that proves nothing was delivered lets the action wait for another try.
asio::awaitable<void> DueDispatch::send(const Attempt& attempt) {
    const ContinuationAction& entry = attempt.entry;
    ContinuationAction intent =
        CodexDelivery::intent(entry, attempt.chat, state_.store().clock().now(), state_.nextId());
    const bool cursorChat = entry.thread.isCursorTarget();
    if (entry.failureID && with_.stampsAutomaticDesktopMessages && !cursorChat &&
        !entry.thread.isNativeSession()) {
        intent.deliveryMessage = DispatchMarker::marked(*intent.attemptID, entry.message);
    }
    intent.workspace = attempt.chat.workspace;
    intent.accountContextID = attempt.admitted;
    state_.store().record(intent);

    std::exception_ptr failure;
    try {
        co_await with_.chats->deliver(entry.thread, intent.deliveryMessage.value_or(entry.message),
                                      configuration(), attempt.admitted, attempt.program);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::optional<std::string> lasting = failure ? lastingStartFailure(failure) : std::nullopt;
    const std::int64_t lastingStarts = lasting ? ++lastingStartFailures_[attempt.id] : 0;
    if (!lasting || lastingStarts >= lastingStartAttempts)
        lastingStartFailures_.erase(attempt.id);
    if (!failure) {
        state_.store().update(intent, ContinuationState::queued,
                              std::string(cursorChat ? "Cursor" : "Codex") +
                                  " accepted delivery; waiting for matching turn evidence");
    } else if (provenUnsent(failure)) {
        ContinuationAction unsent = intent;
        unsent.submittedAt.reset();
        if (lasting && lastingStarts >= lastingStartAttempts)
            // Nothing was handed over, and starting the tool again would fail the same way.
            state_.store().update(unsent, ContinuationState::cancelled, startGivenUp(*lasting));
        else if (unsent.failureID && !configuration().recoveryEnabled(unsent.thread))
            state_.store().update(unsent, ContinuationState::waiting, std::string(continuation::retryHeld));
        else
            state_.store().retryLater(unsent, continuation::failureDescription(failure));
    } else if (isCodexQueueError(failure)) {
        state_.store().update(intent, ContinuationState::uncertain,
                              continuation::failureDescription(failure));
    } else {
        state_.store().update(intent, ContinuationState::uncertain,
                              uncertainResultText + continuation::failureDescription(failure));
    }
}

} // namespace corvane
