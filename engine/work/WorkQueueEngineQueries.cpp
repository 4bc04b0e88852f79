// The queue's read operations: pages for the worker snapshot, the assignment questions of agents,
// and the facts other automation consults to keep its hands off queue work.

#include "domain/core/Refusal.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/work/OwnedThreadKeys.hpp"
#include "domain/work/WorkTimelineEntry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/DispatchRules.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace corvane {
namespace {

bool isActiveTask(const WorkItem& item) {
    return item.state == WorkState::running || item.state == WorkState::validating ||
           item.state == WorkState::needsReview;
}

// The run as it leaves the engine: without the text that was sent.
WorkRun published(WorkRun run) {
    run.delivery.message.clear();
    return run;
}

// The task with only its last run, published; a task without runs as it is.
WorkItem trimmed(WorkItem item) {
    if (!item.runs.empty())
        item.runs = {published(std::move(item.runs.back()))};
    return item;
}

std::size_t clampedOffset(std::int64_t requested, std::size_t count) {
    if (count == 0 || requested < 1)
        return 0;
    return std::min(static_cast<std::size_t>(requested), count - 1);
}

// The active task whose last run is `runID`, or null.
const WorkItem* currentAssignment(const WorkQueueSnapshot& queue, const Uuid& taskID, const Uuid& runID) {
    const auto found = std::ranges::find_if(queue.items, [&](const WorkItem& item) {
        return item.id == taskID && !item.runs.empty() && item.runs.back().id == runID && isActiveTask(item);
    });
    return found == queue.items.end() ? nullptr : &*found;
}

} // namespace

asio::awaitable<WorkQueueSnapshot> WorkQueueEngine::snapshot(std::int64_t offset) {
    return onStrand([this, offset]() -> asio::awaitable<WorkQueueSnapshot> {
        const WorkQueueSnapshot& stored = state_.store.value();
        WorkQueueSnapshot page = stored;
        page.totalItems = static_cast<std::int64_t>(stored.items.size());
        page.currentTask.reset();
        if (const WorkItem* active = stored.active()) {
            page.currentTask = *active;
            if (!active->runs.empty()) {
                page.currentTask->totalRuns = static_cast<std::int64_t>(active->runs.size());
                page.currentTask = trimmed(std::move(*page.currentTask));
            }
        }
        const std::size_t first = clampedOffset(offset, stored.items.size());
        const std::size_t last = std::min(stored.items.size(), first + pageTasks);
        page.offset = static_cast<std::int64_t>(first);
        page.items.clear();
        page.timeline.emplace();
        for (std::size_t index = first; index < last; ++index) {
            const WorkItem& task = stored.items[index];
            const std::size_t shown = std::min(task.runs.size(), timelineRuns);
            for (auto run = task.runs.end() - static_cast<std::ptrdiff_t>(shown); run != task.runs.end();
                 ++run)
                page.timeline->push_back(WorkTimelineEntry::of(task.id, *run));
            WorkItem paged = trimmed(task);
            paged.totalRuns = static_cast<std::int64_t>(task.runs.size());
            page.items.push_back(std::move(paged));
        }
        co_return page;
    });
}

asio::awaitable<std::unordered_set<std::string>> WorkQueueEngine::ownedThreads() {
    return onStrand([this]() -> asio::awaitable<std::unordered_set<std::string>> {
        co_return ownedThreadKeys(state_.store.value(), state_.store.journal().codexHome());
    });
}

asio::awaitable<std::vector<WorkRecoverySource>> WorkQueueEngine::recoverySources() {
    return onStrand([this]() -> asio::awaitable<std::vector<WorkRecoverySource>> {
        std::vector<WorkRecoverySource> sources;
        for (const WorkItem& item : state_.store.value().items) {
            if (item.recoverySource)
                sources.push_back(*item.recoverySource);
        }
        co_return sources;
    });
}

asio::awaitable<bool> WorkQueueEngine::interactiveReserved() {
    return onStrand([this]() -> asio::awaitable<bool> {
        co_return std::ranges::any_of(state_.store.value().items, [](const WorkItem& item) {
            return item.requiresGUI && isActiveTask(item);
        });
    });
}

asio::awaitable<std::optional<WorkItem>> WorkQueueEngine::assignment() {
    return onStrand([this]() -> asio::awaitable<std::optional<WorkItem>> {
        const WorkQueueSnapshot& stored = state_.store.value();
        if (std::ranges::count_if(stored.items, isActiveTask) > 1)
            co_return std::nullopt;
        const WorkItem* active = stored.active();
        co_return active ? std::optional(trimmed(*active)) : std::nullopt;
    });
}

asio::awaitable<WorkItem> WorkQueueEngine::assignment(Uuid taskID, Uuid runID) {
    return onStrand([this, taskID, runID]() -> asio::awaitable<WorkItem> {
        const WorkItem* task = currentAssignment(state_.store.value(), taskID, runID);
        if (!task)
            throw Refusal::invalid(std::string(staleAssignment));
        co_return trimmed(*task);
    });
}

asio::awaitable<std::vector<WorkRun>> WorkQueueEngine::history(Uuid taskID, Uuid runID, std::int64_t offset) {
    return onStrand([this, taskID, runID, offset]() -> asio::awaitable<std::vector<WorkRun>> {
        if (!currentAssignment(state_.store.value(), taskID, runID))
            throw Refusal::invalid(std::string(staleAssignment));
        const WorkItem task = *state_.store.item(taskID);
        const std::optional<Uuid> account =
            task.runs.empty() ? std::nullopt : task.runs.back().accountContextID;
        if (!account || !with_.routing)
            throw Refusal::unavailable(std::string(unresolvedHistory));
        co_await with_.routing->validateDataAccess(task, *account);

        std::vector<WorkRun> page;
        const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
        for (std::size_t index = first; index < task.runs.size() && page.size() < historyRuns; ++index)
            page.push_back(published(task.runs[index]));
        co_return page;
    });
}

asio::awaitable<bool> WorkQueueEngine::conflicts(std::optional<std::string> workspace,
                                                 std::string excluding) {
    return onStrand([this, workspace = std::move(workspace),
                     excluding = std::move(excluding)]() -> asio::awaitable<bool> {
        const WorkQueueSnapshot& stored = state_.store.value();
        for (const WorkItem& task : stored.items) {
            if (!isActiveTask(task) || task.thread == excluding)
                continue;
            if (!workspace)
                co_return true;
            const WorkTarget* target = dispatchRules::enrolledTarget(stored, task.thread);
            if (!target ||
                WorkspaceOwnership::overlaps(*workspace, target->workspace, platform::canonicalPath))
                co_return true;
        }
        co_return false;
    });
}

asio::awaitable<std::vector<DispatchReservation>> WorkQueueEngine::reservations() {
    return onStrand([this]() -> asio::awaitable<std::vector<DispatchReservation>> {
        const WorkQueueSnapshot& stored = state_.store.value();
        std::vector<DispatchReservation> held;
        for (const WorkItem& task : stored.items) {
            if (!isActiveTask(task))
                continue;
            DispatchReservation reservation{.thread = task.thread};
            if (!task.runs.empty())
                reservation.accountID = task.runs.back().accountContextID;
            if (const WorkTarget* target = dispatchRules::enrolledTarget(stored, task.thread))
                reservation.workspace = target->workspace;
            held.push_back(std::move(reservation));
        }
        co_return held;
    });
}

asio::awaitable<std::optional<WorkItem>> WorkQueueEngine::item(Uuid id) {
    return onStrand([this, id]() -> asio::awaitable<std::optional<WorkItem>> {
        const WorkItem* found = state_.store.item(id);
        co_return found ? std::optional(*found) : std::nullopt;
    });
}

asio::awaitable<bool> WorkQueueEngine::hasSource(std::string sourceKey) {
    return onStrand([this, sourceKey = std::move(sourceKey)]() -> asio::awaitable<bool> {
        co_return std::ranges::any_of(state_.store.value().items,
                                      [&](const WorkItem& item) { return item.sourceKey == sourceKey; });
    });
}

} // namespace corvane
