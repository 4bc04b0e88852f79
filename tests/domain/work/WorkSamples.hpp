#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <cstdio>
#include <string>

// Small values the work model's tests build on.
namespace corvane::samples {

// A fixed identifier whose last digits are `n`: uuid(7) is 00000000-0000-4000-8000-000000000007.
inline Uuid uuid(unsigned n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012u", n);
    return *Uuid::parse(text);
}

// A freshly scheduled continuation of `thread`.
inline ContinuationAction action(std::string thread, Date due = Date{100}) {
    return ContinuationAction{.id = uuid(1),
                              .thread = std::move(thread),
                              .name = std::nullopt,
                              .message = "Continue.",
                              .failureID = std::nullopt,
                              .due = due,
                              .date = Date{50},
                              .state = ContinuationState::pending,
                              .reason = "Scheduled"};
}

} // namespace corvane::samples
