#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/SharedText.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationState.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One message the system intends to send, is sending or has sent to a conversation, with the
// whole life of that send, so that nothing is sent twice. A new action is made with its id,
// thread, optional name, message, optional failure id, due time, date, state and reason; the
// other fields start absent, and `failures` at 0.
struct ContinuationAction {
    Uuid id;
    ConversationRef thread;
    std::optional<std::string> name;
    // The texts are shared by every copy of the action, so that copying a list of actions (a
    // snapshot, a selection) copies none of its messages.
    SharedText message;
    std::optional<SharedText> deliveryMessage{}; // the exact text delivered, when it differs from message
    std::optional<std::string> failureID;        // the failure this action resumes
    std::optional<Date> failedAt{};
    Date due;
    Date date; // the moment of the last change
    ContinuationState state{};
    std::string reason;
    std::optional<Uuid> attemptID{};   // recorded with the intent, before the send
    std::optional<Date> submittedAt{}; // when the intent was recorded
    std::optional<std::string> baselineTurn{};
    std::optional<std::vector<std::string>> baselineMessageTurns{};
    std::optional<std::string> observedTurn{};
    std::int64_t failures = 0; // refused send attempts so far
    std::optional<Date> retryAt{};
    std::optional<std::string> workspace{};
    std::optional<Date> executionFinishedAt{};
    std::optional<Uuid> accountContextID{};
    // Only in a listing that shows `message` (or `deliveryMessage`) cut to its beginning: the
    // whole text's length in bytes. The engine never sets them and the journal never holds them.
    std::optional<std::int64_t> messageBytes{};
    std::optional<std::int64_t> deliveryMessageBytes{};

    // The text whose arrival proves the delivery.
    const std::string& deliveredText() const {
        return deliveryMessage ? deliveryMessage->str() : message.str();
    }

    // Whether nothing is left to do or decide for this action: cancelled or superseded, resumed
    // with its turn over (or never submitted), or uncertain after the owner resolved it. Unsent,
    // dispatching, queued and unresolved actions are not settled.
    bool isSettled() const;

    // Whether a message of the conversation is the receipt of this action: the conversation is
    // known, the intent was recorded, the text is the delivered text, the turn is not one of the
    // baselines, and the turn started no earlier than 1 s before the intent (and, with a limit,
    // before it).
    bool isReceipt(const CodexThreadState& conversation, const CodexObservedMessage& message,
                   std::optional<Date> limit = std::nullopt) const;

    friend bool operator==(const ContinuationAction&, const ContinuationAction&) = default;
};
BOOST_DESCRIBE_STRUCT(ContinuationAction, (),
                      (id, thread, name, message, deliveryMessage, failureID, failedAt, due, date, state,
                       reason, attemptID, submittedAt, baselineTurn, baselineMessageTurns, observedTurn,
                       failures, retryAt, workspace, executionFinishedAt, accountContextID, messageBytes,
                       deliveryMessageBytes))

namespace continuation {

// A possible continuation: a send that may still be running, its intent recorded, its execution
// not released, and it is dispatching, queued, resumed or uncertain. Such an action holds its
// conversation's turn: it occupies its workspace and counts against the concurrency limits.
bool isPossibleContinuation(const ContinuationAction& action);

} // namespace continuation
} // namespace corvane
