#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "domain/work/ContinuationState.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class AppPaths;

// The continuation journal and the worker snapshot it backs. Journal rule: every change of an
// action is appended to the journal before it is published (record()), and every configuration
// adopted is journaled first, except the `stopped` flag that stop() sets. A failed append stops
// the store's writes for the rest of its life: `writable` goes false and the snapshot's issue
// says why, and what brings it back when the file failed. The snapshot's other fields are memory only and
// change through their setters.
//
// Synchronous: the continuation engine owns one and touches it only on its strand.
class ContinuationStore {
public:
    // The journal is compacted once this many of its actions are no longer needed
    // (continuation::compactableActions), at construction and by the first compaction that is due
    // after every compactionInterval records, so that it does not grow without end.
    static constexpr std::size_t compactionThreshold = 64;
    static constexpr std::size_t compactionInterval = 256;

    // Migrates the journal (the older logs, and `initial` as the first configuration of an empty
    // journal), adopts the configuration recorded last (`initial` when none is), loads the actions
    // and restores those a previous run left half done, appending each restored action once, then
    // compacts the journal. Fails with the journal's error. `clock` stamps everything the store
    // writes.
    ContinuationStore(ContinuationJournal journal, const AppPaths& paths,
                      const ContinuationConfiguration& initial, std::shared_ptr<const Clock> clock);

    const ContinuationJournal& journal() const { return journal_; }
    const WorkerSnapshot& value() const { return value_; }
    const ContinuationConfiguration& configuration() const { return value_.configuration; }
    const std::vector<ContinuationAction>& actions() const { return value_.actions; }
    bool writable() const { return writable_; }
    const Clock& clock() const { return *clock_; }

    // The snapshot with a fresh heartbeat; the stored heartbeat does not move.
    WorkerSnapshot published() const;
    // The action with the id, as it stands now.
    std::optional<ContinuationAction> lookUp(const Uuid& id) const;
    // Copies of the actions that satisfy the predicate, in list order. Only the matching actions
    // are copied: the list only grows, and most of it has settled.
    template <class Predicate>
    std::vector<ContinuationAction> actionsWhere(Predicate predicate) const {
        std::vector<ContinuationAction> matching;
        for (const ContinuationAction& action : value_.actions) {
            if (predicate(action))
                matching.push_back(action);
        }
        return matching;
    }

    // Appends the action to the journal, then makes it the first entry of the actions and the
    // only one with its id. A failed append stops the store's writes and is rethrown.
    void record(const ContinuationAction& action);
    // Records a copy with the state, the reason and the date now.
    void update(const ContinuationAction& action, ContinuationState state, std::string reason);
    // Records a copy waiting for its next attempt: one more failure counted, `retryAt` moved on
    // by the back-off, the reason and the date now.
    void retryLater(const ContinuationAction& action, std::string reason);
    // Journals a copy of the configuration and adopts it.
    void adopt(const ContinuationConfiguration& configuration);
    // Shows the configuration stopped, without writing the journal.
    void stop() { value_.configuration.stopped = true; }
    // Compacts the journal when compactionInterval records were appended since the last time.
    void compactWhenDue();

    // The memory-only fields of the snapshot.
    void setIssue(std::optional<std::string> issue) { value_.issue = std::move(issue); }
    void setConnection(std::string_view connection) { value_.connection = connection; }
    void setWorkQueue(std::optional<WorkQueueSnapshot> page) { value_.workQueue = std::move(page); }
    void setPowerAssertion(bool held) { value_.powerAssertion = held; }
    // The stored heartbeat and the time of the last successful scan become now.
    void beat() { value_.heartbeat = clock_->now(); }
    void markScanned() { value_.lastScan = clock_->now(); }
    // Publishes the scan's known conversations, connection and issue.
    void publishScan(const ContinuationScan& scan);

private:
    // Rewrites the journal without the records of the actions it no longer needs, when there are
    // enough of them, and forgets those actions; a failed rewrite leaves both as they were.
    void compact();

    ContinuationJournal journal_;
    std::shared_ptr<const Clock> clock_;
    WorkerSnapshot value_;
    bool writable_ = true;
    std::size_t recordsSinceCompaction_ = 0;
};

} // namespace corvane
