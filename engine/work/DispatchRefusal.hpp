#pragma once

#include "domain/work/ContinuationFailure.hpp"

#include <string>
#include <string_view>

namespace corvane {

// Ends a dispatch with a refusal that the task then waits with as its reason.
[[noreturn]] inline void refuseDispatch(std::string_view reason) {
    throw ContinuationFailure::unavailable(std::string(reason));
}

} // namespace corvane
