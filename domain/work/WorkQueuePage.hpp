#pragma once

#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/work/WorkRun.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::workQueuePage {

// How much of the queue crosses to the worker snapshot and to agents.
inline constexpr std::size_t tasks = 10;        // tasks in one page
inline constexpr std::size_t timelineRuns = 20; // runs of each paged task in the timeline
inline constexpr std::size_t historyRuns = 2;   // runs in one page of a task's history

// The run as it leaves the queue: without the text that was sent.
WorkRun published(WorkRun run);

// The task with only its last run, published; a task without runs as it is.
WorkItem trimmed(WorkItem item);

// One page of the queue: at most `tasks` tasks from the offset (clamped to the backlog), each
// with its run count and only its last run, the timeline of their last `timelineRuns` runs each,
// and the current task trimmed the same way.
WorkQueueSnapshot of(const WorkQueueSnapshot& queue, std::int64_t offset);

// At most `historyRuns` of the task's runs from the offset (a negative one counts as 0), oldest
// first, published.
std::vector<WorkRun> history(const WorkItem& task, std::int64_t offset);

} // namespace corvane::workQueuePage
