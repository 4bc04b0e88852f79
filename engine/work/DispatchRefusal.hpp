#pragma once

#include "domain/core/Refusal.hpp"
#include "engine/store/JournalStart.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace corvane {

// Ends a dispatch with a refusal that the task then waits with as its reason.
[[noreturn]] inline void refuseDispatch(std::string_view reason) {
    throw Refusal::unavailable(std::string(reason));
}

// The description of a failure that ended a dispatch, as the task then shows it.
inline std::string describeDispatchFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return journalStart::describeCurrentError();
    }
}

} // namespace corvane
