#pragma once

#include "domain/approval/ActivityEntry.hpp"
#include "storage/ActivityLog.hpp"

#include <cstddef>
#include <deque>
#include <vector>

namespace corvane {

// The activity log's one writer. It keeps every entry it was given until that entry is in the
// log, so that a log that cannot be written (a full disk, a read-only folder) loses nothing that
// fits in memory: each later write appends the entries still unsaved first, in the order they
// finished, then the new ones, in one write. At most unsavedLimit entries wait; past that the
// oldest are dropped and reported as such.
//
// Used from one serial executor only (the coordinator's log strand); every call blocks.
class ActivityLogWriter {
public:
    static constexpr std::size_t unsavedLimit = 1000;

    // What became of entries since the last takeOutcome(): those now settled (written to the log,
    // or removed with their agent's history before they were) and those dropped unsaved.
    struct Outcome {
        std::vector<Uuid> settled;
        std::vector<Uuid> dropped;
    };

    explicit ActivityLogWriter(ActivityLog log)
        : log_(std::move(log)) {}

    // Puts the entries behind those still unsaved and appends them all. Throws the log's error
    // when the write fails, keeping every entry for the next write.
    void append(std::vector<ActivityEntry> entries);
    // Appends the entries still unsaved, if any; throws as append() does.
    void flush();
    // Removes the agent's entries from the log and then from those still unsaved (which are
    // older than the clear), then writes the rest. Throws when the log cannot be rewritten,
    // keeping every unsaved entry.
    void clear(Agent agent);
    void rotateIfNeeded() const { log_.rotateIfNeeded(); }

    Outcome takeOutcome();
    std::size_t unsavedCount() const { return unsaved_.size(); }

private:
    ActivityLog log_;
    std::deque<ActivityEntry> unsaved_; // oldest first
    Outcome outcome_;
};

} // namespace corvane
