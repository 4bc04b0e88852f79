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
    if (baselineMessageTurns && std::ranges::any_of(*baselineMessageTurns, [&](const std::string& turn) {
            return text::canonicallyEqual(received.turn, turn);
        })) {
        return false;
    }
    return text::canonicallyEqual(received.text, deliveredText());
}

} // namespace corvane
