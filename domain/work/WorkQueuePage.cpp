/*
 * Cuts the queue down to what is handed out. A page starts as a copy of the snapshot, then its
 * current task, items and timeline are rebuilt from the untouched source, because trimming drops
 * the runs that the counts and timeline need. History serves those older runs in small pages.
 */
#include "domain/work/WorkQueuePage.hpp"

#include "domain/work/WorkTimelineEntry.hpp"

#include <algorithm>
#include <utility>

namespace corvane::workQueuePage {
namespace {

std::size_t clampedOffset(std::int64_t requested, std::size_t count) {
    // Both tests guard unsigned arithmetic: count - 1 would wrap at zero, and a negative request
    // would become huge. With 25 tasks, a request of 40 gives 24.
    if (count == 0 || requested < 1)
        return 0;
    return std::min(static_cast<std::size_t>(requested), count - 1);
}

} // namespace

WorkRun published(WorkRun run) {
    run.delivery.message = {};
    return run;
}

WorkItem trimmed(WorkItem item) {
    if (!item.runs.empty())
        item.runs = {published(std::move(item.runs.back()))};
    return item;
}

WorkQueueSnapshot of(const WorkQueueSnapshot& queue, std::int64_t offset) {
    WorkQueueSnapshot page = queue;
    page.totalItems = static_cast<std::int64_t>(queue.items.size());
    page.currentTask.reset();
    if (const WorkItem* active = queue.active()) {
        page.currentTask = *active;
        if (!active->runs.empty()) {
            // Count before trimming, which leaves one run. The pointer stays valid through the
            // reset above because it points into the source queue.
            page.currentTask->totalRuns = static_cast<std::int64_t>(active->runs.size());
            page.currentTask = trimmed(std::move(*page.currentTask));
        }
    }
    const std::size_t first = clampedOffset(offset, queue.items.size());
    const std::size_t last = std::min(queue.items.size(), first + tasks);
    page.offset = static_cast<std::int64_t>(first);
    page.items.clear();
    page.timeline.emplace();
    for (std::size_t index = first; index < last; ++index) {
        const WorkItem& task = queue.items[index];
        const std::size_t shown = std::min(task.runs.size(), timelineRuns);
        // With 25 runs this starts at index 5 and adds 20 entries, oldest first.
        for (auto run = task.runs.end() - static_cast<std::ptrdiff_t>(shown); run != task.runs.end(); ++run)
            page.timeline->push_back(WorkTimelineEntry::of(task.id, *run));
        WorkItem paged = trimmed(task);
        paged.totalRuns = static_cast<std::int64_t>(task.runs.size());
        page.items.push_back(std::move(paged));
    }
    return page;
}

std::vector<WorkRun> history(const WorkItem& task, std::int64_t offset) {
    std::vector<WorkRun> page;
    // Unlike the page offset, one past the end is not clamped and yields an empty list.
    const auto first = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
    for (std::size_t index = first; index < task.runs.size() && page.size() < historyRuns; ++index)
        page.push_back(published(task.runs[index]));
    return page;
}

} // namespace corvane::workQueuePage
