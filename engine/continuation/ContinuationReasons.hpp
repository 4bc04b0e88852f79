#pragma once

#include <string_view>

// The reason texts that more than one operation of the continuation engine writes.
namespace corvane::continuation {

// An automatic retry waits, unsent, while automatic resuming does not cover its conversation.
inline constexpr std::string_view retryHeld = "Automatic resuming is off; retry held";

} // namespace corvane::continuation
