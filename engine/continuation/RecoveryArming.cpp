#include "engine/continuation/RecoveryArming.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationRules.hpp"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// How long after a usage limit resets the resume is due, so that it does not arrive first.
constexpr double afterReset = 30;

} // namespace

void RecoveryArming::arm(const CodexThreadState& conversation) {
    // A discovered key that is no key names nothing a backend could resume.
    const std::optional<ConversationRef> thread = ConversationRef::parse(conversation.id);
    if (!thread || state_.queueCommandInFlight || (with_.workQueue && with_.workQueue->startupIssue()) ||
        state_.ownsThread(*thread)) {
        return;
    }
    if (std::ranges::any_of(state_.recoverySources,
                            [&](const WorkRecoverySource& source) { return source.matches(conversation); })) {
        return;
    }
    if (continuation::isQueueDispatchedTurn(conversation) ||
        !state_.store.configuration().recoveryEnabled(*thread) || !conversation.failureID) {
        return;
    }
    const auto sameConversation = [&](const ContinuationAction& action) {
        return action.thread.isEquivalent(*thread);
    };
    // One action per failure, whatever became of it; and no second open action for the
    // conversation, whatever failure the open one continues.
    if (std::ranges::any_of(state_.store.actions(), [&](const ContinuationAction& action) {
            return sameConversation(action) &&
                   (continuation::coversFailure(action, conversation) || isUnsent(action.state));
        })) {
        return;
    }
    const Date now = state_.store.clock().now();
    const Date due = conversation.resetsAt
                         ? conversation.resetsAt->advanced(afterReset)
                         : now.advanced(static_cast<double>(state_.store.configuration().retryMinutes) * 60);
    ContinuationAction action{.id = state_.ids->next(),
                              .thread = *thread,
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
    state_.store.record(action);
}

} // namespace corvane
