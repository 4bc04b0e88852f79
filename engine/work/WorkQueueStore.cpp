/*
 * Keeps the queue in memory in step with its journal. A change to the whole queue is made on a
 * copy that becomes the state once saved, while a change to one task is made in place and undone
 * from a copy of that task. Both end in write(), whose failure clears writable_. Nothing here sets
 * that flag again, so later changes are refused, apart from the retry that wait() allows.
 */
#include "engine/work/WorkQueueStore.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/store/JournalStop.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// No send journaled as under way survives a restart as such, and no unfinished task keeps a
// bounded test open.
void repairAfterRestart(WorkQueueSnapshot& queue) {
    // Only the last run counts: a dispatching run with a later run after it is left as it is.
    for (WorkItem& item : queue.items) {
        if (item.runs.empty() || item.runs.back().delivery.state != ContinuationState::dispatching)
            continue;
        item.state = WorkState::needsReview;
        item.reason = std::string(WorkQueueStore::restartedDuringSubmission);
        item.runs.back().delivery.state = ContinuationState::uncertain;
    }
    // Runs after the first loop, so each task is judged by its repaired state. A test that already
    // has a closedReason keeps it.
    for (WorkItem& item : queue.items) {
        if (!isTerminal(item.state) && item.dispatchBounds && !item.dispatchBounds->closedReason)
            item.dispatchBounds->closedReason = std::string(WorkQueueStore::restartClosedTest);
    }
}

} // namespace

WorkQueueStore::WorkQueueStore(WorkQueueJournal journal)
    : journal_(std::move(journal)) {
    try {
        journal_.migrateToVersion5();
        WorkQueueSnapshot loaded = journal_.load();
        repairAfterRestart(loaded);
        if (journalStart::entryExists(journal_.path()))
            journal_.save(loaded);
        // Reached only once the repairs are saved or there is no file to save to; a failed save
        // goes to the catch instead, which discards them.
        value_ = std::move(loaded);
    } catch (...) {
        hold(std::string(heldPrefix) + journalStart::describeCurrentError());
    }
}

void WorkQueueStore::hold(std::string issue) {
    // Value-initialised: zeroed before its members are set, so that GCC 12 sees its optionals set,
    // which it misses in a brace-initialised one (-Wmaybe-uninitialized).
    value_ = WorkQueueSnapshot();
    value_.issue = issue;
    value_.status = std::string(heldStatus);
    // Set nowhere else, which lets wait() tell a store held from its start from one that a later
    // write stopped.
    startupIssue_ = std::move(issue);
    writable_ = false;
}

std::size_t WorkQueueStore::place(const Uuid& id) const {
    const std::vector<WorkItem>& items = value_.items;
    const std::size_t start = std::min(searchStart_, items.size());
    // With four tasks and a start of 3, the positions tried are 3, 0, 1, 2. A start equal to the
    // size wraps to 0, and an empty queue never reaches the modulo.
    for (std::size_t offset = 0; offset < items.size(); ++offset) {
        const std::size_t candidate = (start + offset) % items.size();
        if (items[candidate].id == id) {
            searchStart_ = candidate + 1;
            return candidate;
        }
    }
    return items.size();
}

const WorkItem* WorkQueueStore::item(const Uuid& id) const {
    const std::size_t found = place(id);
    return found == value_.items.size() ? nullptr : &value_.items[found];
}

const WorkItem* WorkQueueStore::workingOn(const Uuid& id, const Uuid& runID,
                                          std::initializer_list<WorkState> states) const {
    const WorkItem* stored = item(id);
    // Only the last run matches, so a caller still holding an earlier run's id gets null.
    if (!stored || stored->runs.empty() || stored->runs.back().id != runID || stored->cancelRequested)
        return nullptr;
    return std::ranges::find(states, stored->state) == states.end() ? nullptr : stored;
}

void WorkQueueStore::requireWritable() const {
    if (!writable_)
        throw Refusal::unavailable(value_.issue.value_or(std::string(storageUnavailable)));
}

void WorkQueueStore::write(const WorkQueueSnapshot& queue, std::string_view failurePrefix) {
    try {
        journal_.save(queue);
    } catch (...) {
        value_.issue = journalStop::issue(failurePrefix);
        writable_ = false;
        throw;
    }
}

void WorkQueueStore::commit(WorkQueueSnapshot next, std::string_view failurePrefix) {
    requireWritable();
    write(next, failurePrefix);
    value_ = std::move(next);
}

// The task must be an element of value_, because value_ is what gets journaled. Only the task is
// rolled back: the issue set by a failed write stays.
void WorkQueueStore::changeTask(WorkItem& task, const TaskChange& change) {
    WorkItem before = task;
    try {
        change(task);
        write(value_, stoppedPrefix);
    } catch (...) {
        task = std::move(before);
        throw;
    }
}

void WorkQueueStore::save(const QueueChange& change) {
    WorkQueueSnapshot next = value_;
    // If the change throws, only the copy is lost and nothing is written.
    change(next);
    commit(std::move(next));
}

void WorkQueueStore::update(const Uuid& id, const TaskChange& change) {
    const std::size_t found = place(id);
    // Checked before writability, so an unknown id is ignored even on a stopped store.
    if (found == value_.items.size())
        return;
    requireWritable();
    changeTask(value_.items[found], change);
}

void WorkQueueStore::markWaiting(const Uuid& id, const std::string& reason) {
    wait(id, reason, false);
}

void WorkQueueStore::markWaitingAfterRefusal(const Uuid& id, const std::string& reason) {
    wait(id, reason, true);
}

void WorkQueueStore::wait(const Uuid& id, const std::string& reason, bool afterRefusal) {
    const std::size_t found = place(id);
    if (found == value_.items.size())
        return;
    WorkItem& stored = value_.items[found];
    // A task waiting for "A" is written again for "B" but not for "A", so repeating a refusal
    // costs no journal write.
    const bool waitsAnew =
        stored.state == WorkState::queued || (stored.state == WorkState::waiting && stored.reason != reason);
    if (!waitsAnew)
        return;
    // The one permitted retry: after a refusal, a store that this dispatch's own write stopped
    // writes once more; a store held since its start never does.
    if (!afterRefusal || startupIssue_)
        requireWritable();
    changeTask(stored, [&](WorkItem& task) {
        task.state = WorkState::waiting;
        task.reason = reason;
    });
}

void WorkQueueStore::markNeedsReview(const Uuid& id, const std::string& reason) {
    update(id, [&](WorkItem& stored) {
        stored.state = WorkState::needsReview;
        stored.reason = reason;
    });
    // Skipped when update() throws, so a failed write leaves the previous status.
    value_.status = reason;
}

void WorkQueueStore::markUncertain(const Uuid& id, const std::string& detail) {
    update(id, [&](WorkItem& stored) {
        stored.state = WorkState::needsReview;
        stored.reason = "Outcome uncertain: " + detail + ". No automatic replay.";
        if (!stored.runs.empty())
            stored.runs.back().delivery.state = ContinuationState::uncertain;
        // Replaces a closedReason that is already there, unlike the repair after a restart.
        if (stored.dispatchBounds)
            stored.dispatchBounds->closedReason = std::string(uncertainClosedTest);
    });
    value_.status = std::string(uncertainStatus);
}

} // namespace corvane
