#include "domain/work/ContinuationAction.hpp"

#include "domain/text/Text.hpp"

#include <algorithm>

namespace corvane {
namespace {
// How much earlier than the recorded intent a receipt's turn may be stamped as started.
constexpr double receiptClockTolerance = 1;
} // namespace

bool ContinuationAction::isReceipt(const CodexThreadState& conversation, const CodexObservedMessage& received,
                                   std::optional<Date> limit) const {
    if (!conversation.known || !submittedAt || !received.startedAt)
        return false;
    // The cheap tests first: a conversation's history mostly fails on its start time alone.
    if (*received.startedAt < submittedAt->advanced(-receiptClockTolerance))
        return false;
    if (limit && !(*received.startedAt < *limit))
        return false;
    if (baselineTurn && text::canonicallyEqual(received.turn, *baselineTurn))
        return false;
    if (!text::canonicallyEqual(received.text, deliveredText()))
        return false;
    // Last, as it is the longest: every turn that held a message when the intent was recorded.
    return !baselineMessageTurns || std::ranges::none_of(*baselineMessageTurns, [&](const std::string& turn) {
        return text::canonicallyEqual(received.turn, turn);
    });
}

} // namespace corvane
