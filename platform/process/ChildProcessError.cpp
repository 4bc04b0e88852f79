/*
 * Hands the message to the base class and keeps reason and code beside it.
 */
#include "platform/process/ChildProcessError.hpp"

namespace corvane::platform {

ChildProcessError::ChildProcessError(Reason reason, const std::string& message, std::error_code code)
    : Error(message)
    , reason_(reason)
    , code_(code) {}

} // namespace corvane::platform
