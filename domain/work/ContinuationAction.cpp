#include "domain/work/ContinuationAction.hpp"

#include "domain/work/ReceiptMatcher.hpp"

namespace corvane {

bool ContinuationAction::isReceipt(const CodexThreadState& conversation, const CodexObservedMessage& received,
                                   std::optional<Date> limit) const {
    return ReceiptMatcher(*this).matches(conversation, received, limit);
}

} // namespace corvane
