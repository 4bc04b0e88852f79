#pragma once

#include <exception>

namespace corvane {

// Whether a failed delivery provably handed nothing over, so that it may be tried again: the tool
// was missing or never got the message (CodexQueueError setup or couldNotRun), or the delivery was
// refused before its first step (a Refusal of kind unsent). Any other failure leaves it uncertain.
bool provenUnsent(const std::exception_ptr& failure);

} // namespace corvane
