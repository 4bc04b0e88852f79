#pragma once

#include "domain/core/Date.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <functional>

namespace corvane {

// Whether continuation keeps the machine out of idle sleep now: never while paused or stopped;
// always while a delivery submitted less than 90 s ago is dispatching or queued; otherwise only
// with keep-awake on AC set, on AC power, and with automatic resuming on, an unsent action or an
// unfinished work item. `onACPower` is asked only when everything else already holds.
bool continuationKeepsAwake(const WorkerSnapshot& snapshot, Date now, const std::function<bool()>& onACPower);

} // namespace corvane
