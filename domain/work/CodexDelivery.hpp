#pragma once

#include "domain/agent/CodexObservedMessage.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ReceiptMatcher.hpp"

#include <optional>
#include <vector>

namespace corvane {

// The two halves of every message the system sends into a conversation on its own: the intent,
// journaled immediately before the message is handed over, and the receipts, the conversation's
// own messages that prove it arrived. The continuation engine and the work queue both use them.
// Pure: nothing here reads a clock or touches a file.
namespace CodexDelivery {

// The action as it is journaled just before its send: `dispatching`, dated and submitted at
// `now`, with the attempt id, the reason "Submission intent recorded before delivery", and the
// conversation's baseline: its latest turn, and every turn that already holds a message (an
// empty list when none does). Every other field is kept.
ContinuationAction intent(const ContinuationAction& action, const CodexThreadState& conversation, Date now,
                          const Uuid& attemptID);

// The messages of the conversation that prove the journaled intent arrived, the first of each
// turn, in the conversation's order (the intent's ReceiptMatcher decides each); none for an
// unknown conversation or an action never submitted. With `before`, only messages whose turn
// started strictly earlier count.
std::vector<CodexObservedMessage> receipts(const ContinuationAction& intent,
                                           const CodexThreadState& conversation,
                                           std::optional<Date> before = std::nullopt);
// The same with the intent's matcher prepared beforehand, for a caller that confirms one
// submission against several reads of its conversation.
std::vector<CodexObservedMessage> receipts(const ReceiptMatcher& intent, const CodexThreadState& conversation,
                                           std::optional<Date> before = std::nullopt);

} // namespace CodexDelivery

} // namespace corvane
