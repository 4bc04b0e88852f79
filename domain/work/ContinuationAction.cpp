/*
 * Answers questions about a single action from its state together with its submission and finish
 * dates, because the state alone does not tell whether a turn is over.
 */
#include "domain/work/ContinuationAction.hpp"

#include "domain/work/ReceiptMatcher.hpp"

namespace corvane {

bool ContinuationAction::isReceipt(const CodexThreadState& conversation, const CodexObservedMessage& received,
                                   std::optional<Date> limit) const {
    return ReceiptMatcher(*this).matches(conversation, received, limit);
}

bool ContinuationAction::isSettled() const {
    switch (state) {
    case ContinuationState::cancelled:
    case ContinuationState::superseded:
        return true;
    case ContinuationState::resumed:
        // Without a submission there is no execution whose end could be awaited.
        return executionFinishedAt.has_value() || !submittedAt.has_value();
    case ContinuationState::uncertain:
        // Unlike a resumed action, an uncertain one stays unsettled even when it has no submission
        // date.
        return executionFinishedAt.has_value();
    case ContinuationState::pending:
    case ContinuationState::waiting:
    case ContinuationState::dispatching:
    case ContinuationState::queued:
        return false;
    }
    return false;
}

namespace continuation {

bool isPossibleContinuation(const ContinuationAction& action) {
    return action.submittedAt && !action.executionFinishedAt && isHandedOver(action.state);
}

} // namespace continuation
} // namespace corvane
