/*
 * Decides whether a failed turn gets an automatic retry, and frees held retries when a recovery
 * pass was requested. Arming asks the queue's ownership first, then the configuration, then the
 * recorded actions, and writes one action once nothing objects. The recovery pass edits unsent
 * actions in the same store and creates none.
 */
#include "engine/continuation/RecoveryArming.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationRules.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace corvane {
namespace {

// How long after a usage limit resets the resume is due, so that it does not arrive first.
constexpr double afterReset = 30;

const std::string recoveryRequestedText = "Recovery requested; eligibility will be checked before retry";

} // namespace

void RecoveryArming::arm(const CodexThreadState& conversation) {
    const ConversationRef& thread = conversation.id;
    // While a queue command runs, the ownership sets may be out of date, so nothing is armed; the
    // failure stays uncovered and a later call can still arm it.
    if (ownership_.changing() || (with_.workQueue && with_.workQueue->startupIssue()) ||
        ownership_.ownsThread(thread)) {
        return;
    }
    if (ownership_.continuesFailure(conversation))
        return;
    if (continuation::isQueueDispatchedTurn(conversation) ||
        !state_.store().configuration().recoveryEnabled(thread) || !conversation.failureID) {
        return;
    }
    const auto sameConversation = [&](const ContinuationAction& action) {
        return action.thread.isEquivalent(thread);
    };
    // One action per failure, whatever became of it; and no second open action for the
    // conversation, whatever failure the open one continues.
    if (std::ranges::any_of(state_.store().actions(), [&](const ContinuationAction& action) {
            return sameConversation(action) &&
                   (continuation::coversFailure(action, conversation) || isUnsent(action.state));
        })) {
        return;
    }
    const Date now = state_.store().clock().now();
    // A known reset time wins over the configured delay: a reset at 12:00:00 gives 12:00:30, while
    // without one a retryMinutes of 5 gives now plus 300 seconds. A reset long past gives a due
    // time already reached.
    const Date due =
        conversation.resetsAt
            ? conversation.resetsAt->advanced(afterReset)
            : now.advanced(static_cast<double>(state_.store().configuration().retryMinutes) * 60);
    ContinuationAction action{.id = state_.nextId(),
                              .thread = thread,
                              .name = conversation.name,
                              .message = "Continue.",
                              .failureID = conversation.failureID,
                              .due = due,
                              .date = now,
                              .state = ContinuationState::pending,
                              .reason = "Scheduled"};
    action.failedAt = conversation.failedAt;
    action.workspace = conversation.workspace;
    action.accountContextID = conversation.accountContextID;
    state_.store().record(action);
}

void RecoveryArming::serveRecoveryRequest() {
    if (!recoveryRequested_)
        return;
    recoveryRequested_ = false;
    ContinuationStore& store = state_.store();
    // Both conditions matter: an action without a retry time is not held back, and one due in the
    // future keeps its schedule.
    const auto held = [&store](const ContinuationAction& action) {
        return isUnsent(action.state) && action.retryAt && action.due <= store.clock().now();
    };
    for (ContinuationAction action : store.actionsWhere(held)) {
        action.retryAt.reset();
        action.failures = 0;
        action.date = store.clock().now();
        action.reason = recoveryRequestedText;
        store.record(action);
    }
}

} // namespace corvane
