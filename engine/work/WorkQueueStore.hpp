#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The work queue's state and the journal that persists it, with the one path by which the state
// changes: a change is applied to a copy of the whole queue, the copy is written to the journal,
// and only then does it become the state. A failed write stops the queue for good: `writable`
// turns false, `issue` says why (and, when the file failed, what brings the queue back: see
// journalStop::issue), and every later write is refused before the journal is touched,
// with Refusal (unavailable) carrying the issue. Reads keep answering.
//
// Construction brings the journal to the current format, loads it, repairs what a restart
// interrupted (a send journaled as under way becomes uncertain and its task needs review; an
// unfinished task's open bounded test is closed) and writes the repaired queue back when the file
// exists; it never creates the file. Any failure there holds the store from the start over the
// empty queue, and a held store never writes.
//
// Synchronous and single-threaded: the work queue engine owns one and touches it only on its
// strand, so no change is ever seen half made.
class WorkQueueStore {
public:
    static constexpr std::string_view heldPrefix = "Work queue held: ";
    static constexpr std::string_view heldStatus = "Queue storage needs review; session ownership is unknown";
    static constexpr std::string_view stoppedPrefix =
        "Work queue stopped because its journal could not be saved: ";
    static constexpr std::string_view storageUnavailable = "Queue storage unavailable";
    static constexpr std::string_view restartedDuringSubmission =
        "Corvane restarted during submission; reconcile before retrying";
    static constexpr std::string_view restartClosedTest = "App restarted; review a new bounded test";
    static constexpr std::string_view uncertainStatus = "An uncertain run retains ownership and needs review";
    static constexpr std::string_view uncertainClosedTest =
        "Bounded test outcome is uncertain; no further dispatch";

    using QueueChange = std::function<void(WorkQueueSnapshot&)>;
    using TaskChange = std::function<void(WorkItem&)>;

    explicit WorkQueueStore(WorkQueueJournal journal);

    const WorkQueueJournal& journal() const { return journal_; }
    const WorkQueueSnapshot& value() const { return value_; }
    bool writable() const { return writable_; }
    // "Work queue held: " and the reason, when construction held the store.
    const std::optional<std::string>& startupIssue() const { return startupIssue_; }

    // Raised by every input that can change a dispatch decision; only grows.
    std::int64_t generation() const { return generation_; }
    void raiseGeneration() { ++generation_; }

    // The one-line state shown with the queue; memory only.
    void setStatus(std::string status) { value_.status = std::move(status); }
    // The issue shown with the queue; memory only.
    void setIssue(std::string issue) { value_.issue = std::move(issue); }
    // The latest allowance evidence shown with the queue, for Codex and for the Cursor account;
    // memory only.
    void publishAllowance(std::optional<WorkAllowance> allowance) { value_.allowance = std::move(allowance); }
    void publishCursorAllowance(WorkAllowance allowance) { value_.cursorAllowance = std::move(allowance); }

    // The task with the id, or null. Valid until the next change.
    const WorkItem* item(const Uuid& id) const;
    // The task while it still works on the run, is not being cancelled and is in one of the
    // states; otherwise null. Valid until the next change.
    const WorkItem* workingOn(const Uuid& id, const Uuid& runID,
                              std::initializer_list<WorkState> states) const;

    // Refuses, as every write does, once the store is held or stopped: Refusal
    // (unavailable) with the issue, or "Queue storage unavailable" without one.
    void requireWritable() const;

    // Replaces the configuration in memory only; the next journaled change persists it.
    void replaceConfigurationUnjournaled(WorkQueueConfiguration configuration) {
        value_.configuration = std::move(configuration);
    }

    // Writes `next` as the whole queue and makes it the state. Refused while not writable. A failed
    // write keeps the state, sets its issue to `failurePrefix` and the error's text (with the
    // remedy when the file failed), stops the store and passes the error on.
    void commit(WorkQueueSnapshot next, std::string_view failurePrefix = stoppedPrefix);

    // commit of a copy of the queue with the change applied.
    void save(const QueueChange& change);

    // The change to the task with the id, journaled like save; nothing when no task has it.
    // Only that task is copied (and put back should the write fail), so a transition of one task
    // costs little more than the journal's write, however large the backlog.
    void update(const Uuid& id, const TaskChange& change);

    // A queued task, or one waiting for another reason, waits with the reason; any other task is
    // left alone and nothing is written.
    void markWaiting(const Uuid& id, const std::string& reason);

    // markWaiting for the refusal of a dispatch, which may follow a write of that same dispatch
    // that stopped the store: then the write is tried once more, so that the task shows why it
    // waits. The store stays stopped either way; a store held since its start never writes.
    void markWaitingAfterRefusal(const Uuid& id, const std::string& reason);

    // The task, whatever its state, needs review with the reason, which also becomes the queue's
    // status (also when no task has the id).
    void markNeedsReview(const Uuid& id, const std::string& reason);

    // The task needs review because the outcome of its last send is unknown: the send becomes
    // uncertain and the task's bounded test closes. A task without runs changes its state and
    // reason (and its bounded test). The status then says an uncertain run needs review.
    void markUncertain(const Uuid& id, const std::string& detail);

private:
    // The position of the task with the id, or the number of tasks. Ids are unique in a queue
    // (the journal replays tasks by id and refuses an order that names one twice), so the search
    // may begin anywhere: it begins after the task found last, since the tick and its dispatches
    // look up the backlog's tasks in order, which keeps a pass over a long backlog linear.
    std::size_t place(const Uuid& id) const;
    void hold(std::string issue);
    // Journals the queue, whether or not the store is writable; a failed write sets the issue,
    // stops the store and passes the error on.
    void write(const WorkQueueSnapshot& queue, std::string_view failurePrefix);
    // Applies the change to the stored task and journals the queue; should either fail, the task
    // is put back as it was.
    void changeTask(WorkItem& task, const TaskChange& change);
    void wait(const Uuid& id, const std::string& reason, bool afterRefusal);

    WorkQueueJournal journal_;
    WorkQueueSnapshot value_;
    bool writable_ = true;
    std::optional<std::string> startupIssue_;
    std::int64_t generation_ = 0;
    mutable std::size_t searchStart_ = 0; // where place() begins
};

} // namespace corvane
