#pragma once

#include <exception>
#include <string>
#include <string_view>

// The reason texts that more than one operation of the continuation engine writes.
namespace corvane::continuation {

// An automatic retry waits, unsent, while automatic resuming does not cover its conversation.
inline constexpr std::string_view retryHeld = "Automatic resuming is off; retry held";
// The engine is stopped: the cycle's state and an owner send's refusal.
inline constexpr std::string_view backgroundStopped = "Background work is stopped";
// An unsent action of a conversation that the work queue took over.
inline constexpr std::string_view enrolledInQueue = "Session enrolled in the work queue";

// The sentence a failure carries, as a reason records it.
inline std::string failureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace corvane::continuation
