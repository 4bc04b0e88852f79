#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkItem.hpp"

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

// A new queued task in `thread` with one command check.
inline WorkItem item(unsigned id, std::string thread, WorkState state = WorkState::queued) {
    WorkItem task{.id = uuid(id),
                  .title = "Fix the build",
                  .instructions = "Make it green.",
                  .thread = std::move(thread),
                  .acceptanceCriteria = {"Tests pass"},
                  .checks = {WorkCheck{uuid(90), "make test", WorkCheck::Kind::command}},
                  .requiresGUI = false};
    task.state = state;
    return task;
}

} // namespace corvane::samples
