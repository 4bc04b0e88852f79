#pragma once

#include <exception>
#include <optional>
#include <string>

namespace corvane {

// Whether a failed delivery provably handed nothing over, so that it may be tried again: the tool
// was missing or never got the message (CodexQueueError setup or couldNotRun), or the delivery was
// refused before its first step (a Refusal of kind unsent). Any other failure leaves it uncertain.
bool provenUnsent(const std::exception_ptr& failure);

// The detail of a failure to start the tool for a reason that starting it again does not change
// (CodexQueueError couldNotRun, lasting); nothing for any other failure.
std::optional<std::string> lastingStartFailure(const std::exception_ptr& failure);

} // namespace corvane
