/*
 * Builds the record of a send before it happens and later picks out the messages that confirm it.
 * The turns `intent` stores become the baseline that receipts must fall outside, so it needs the
 * conversation as it stood before the send.
 */
#include "domain/work/CodexDelivery.hpp"

#include "domain/text/Text.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace corvane::CodexDelivery {

ContinuationAction intent(const ContinuationAction& action, const CodexThreadState& conversation, Date now,
                          const Uuid& attemptID) {
    ContinuationAction intent = action;
    intent.state = ContinuationState::dispatching;
    intent.date = now;
    intent.submittedAt = now;
    intent.baselineTurn = conversation.latestTurn;
    std::vector<std::string> turns;
    std::unordered_set<std::string> seen;
    for (const CodexObservedMessage& message : conversation.messages) {
        // Turns are compared by canonical key but stored as first spelled: messages in turns A, A,
        // B give A, B.
        if (seen.insert(text::canonicalKey(message.turn)).second)
            turns.push_back(message.turn);
    }
    // Assigned even when empty, which keeps a conversation without messages distinct from an
    // absent baseline.
    intent.baselineMessageTurns = std::move(turns);
    intent.attemptID = attemptID;
    intent.reason = "Submission intent recorded before delivery";
    return intent;
}

std::vector<CodexObservedMessage> receipts(const ContinuationAction& intent,
                                           const CodexThreadState& conversation, std::optional<Date> before) {
    if (!conversation.known || !intent.submittedAt)
        return {};
    return receipts(ReceiptMatcher(intent), conversation, before);
}

std::vector<CodexObservedMessage> receipts(const ReceiptMatcher& intent, const CodexThreadState& conversation,
                                           std::optional<Date> before) {
    std::vector<CodexObservedMessage> found;
    // The turns that already gave a receipt, in canonical form so that one turn spelled two
    // ways counts once.
    std::unordered_set<std::string> turns;
    for (const CodexObservedMessage& message : conversation.messages) {
        // The match is tested before the insert; otherwise a message that does not match would use
        // up its turn and hide a later receipt in it.
        if (intent.matches(conversation, message, before) &&
            turns.insert(text::canonicalKey(message.turn)).second)
            found.push_back(message);
    }
    return found;
}

} // namespace corvane::CodexDelivery
