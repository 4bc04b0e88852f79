#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkItem.hpp"

#include <string>

// Small values the work model's tests build on.
namespace corvane::samples {

// A fixed identifier whose last digits are `n`: uuid(7) is 00000000-0000-4000-8000-000000000007.
Uuid uuid(unsigned n);

// A freshly scheduled continuation of `thread`.
ContinuationAction action(std::string thread, Date due = Date{100});

// A new queued task in `thread` with one command check.
WorkItem item(unsigned id, std::string thread, WorkState state = WorkState::queued);

} // namespace corvane::samples
