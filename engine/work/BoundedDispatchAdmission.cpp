/*
 * Decides whether a task under a bounded test may send again, and closes tests that can no longer
 * go on. The checks for one send run in order and stop at the first refusal, judging the caller's
 * copy of the task while closing the stored one by id. Closing all open tests instead edits one
 * snapshot and commits it once.
 */
#include "engine/work/BoundedDispatchAdmission.hpp"

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/work/DispatchRefusal.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace corvane {
namespace {

// Closes the stored task's test with the reason, when the task is still stored.
void closeStoredTest(WorkQueueStore& store, const Uuid& taskID, std::string_view reason) {
    store.update(taskID, [&](WorkItem& stored) {
        if (stored.dispatchBounds)
            stored.dispatchBounds->closedReason = std::string(reason);
    });
}

bool hasOpenTest(const WorkItem& item) {
    return !isTerminal(item.state) && item.dispatchBounds && !item.dispatchBounds->closedReason;
}

} // namespace

void admitBoundedDispatch(WorkQueueStore& store, const WorkItem& task,
                          const std::optional<WorkTarget>& receiving, bool interactive, Date now) {
    if (!task.dispatchBounds)
        return;
    const WorkDispatchBounds& bounds = *task.dispatchBounds;
    if (!interactive)
        refuseDispatch(boundedDispatch::needsDesktop);
    if (bounds.closedReason)
        refuseDispatch(*bounds.closedReason);
    if (bounds.expiresAt <= now) {
        try {
            closeStoredTest(store, task.id, boundedDispatch::expiredClosed);
        } catch (...) {
            // The write failed, so the caller gets that error instead of the expiry refusal.
            // Raising the generation makes work that compares it across a wait start over.
            store.raiseGeneration();
            throw;
        }
        refuseDispatch(boundedDispatch::expiredRefusal);
    }
    // Runs so far are the sends used up. With two targets and one approval, the first send passes
    // at 0, the second waits at 1 until approvedDispatches is 2, and at 2 the limit is reached.
    const auto sent = static_cast<std::int64_t>(task.runs.size());
    if (sent >= static_cast<std::int64_t>(bounds.targets.size()))
        refuseDispatch(boundedDispatch::limitReached);
    if (sent >= bounds.approvedDispatches)
        refuseDispatch(boundedDispatch::awaitingApproval);

    // The run count doubles as the index of the next target; the limit check above keeps it in
    // range.
    const WorkTarget& expected = bounds.targets[task.runs.size()];
    const bool stillEnrolled =
        std::ranges::find(store.value().targets, expected) != store.value().targets.end();
    if (expected.executionSurface() != AgentExecutionSurface::desktop || !stillEnrolled ||
        (receiving && *receiving != expected)) {
        closeStoredTest(store, task.id, boundedDispatch::targetChangedClosed);
        refuseDispatch(boundedDispatch::targetChangedRefusal);
    }
}

void closeBoundedAdmission(WorkQueueStore& store, std::string_view reason) {
    if (!store.writable() || std::ranges::none_of(store.value().items, hasOpenTest))
        return;
    WorkQueueSnapshot next = store.value();
    for (WorkItem& item : next.items) {
        if (hasOpenTest(item))
            item.dispatchBounds->closedReason = std::string(reason);
    }
    try {
        store.commit(std::move(next), boundedDispatch::closeFailurePrefix);
    } catch (...) {
        store.raiseGeneration();
    }
}

} // namespace corvane
