#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorManagedRun.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Clock;

// The folder of managed Cursor runs: one folder per run, named by the run id in lower case, with
// the launch record "launch.json", the agent tool's "stdout.jsonl" and "stderr.log", and the
// report the agent may save, "pending-report.json". CursorRunLauncher starts a run at most once
// per run id, after its record is on disk; a run whose outcome is uncertain is reconciled from its
// files here and never started again. Every operation blocks on the file system; the Cursor
// backend calls them from its actor, one at a time.
class CursorManagedRuns {
public:
    // `clock` gives the times of records and must outlive this object.
    CursorManagedRuns(std::filesystem::path root, const Clock& clock);

    const std::filesystem::path& root() const { return root_; }
    const Clock& clock() const { return *clock_; }
    std::filesystem::path directory(const Uuid& runID) const;
    std::filesystem::path reportURL(const Uuid& runID) const;

    // Every run's validated record, at most 1000 of them in listing order. A run folder without
    // a record (a launch that stopped before its record was saved, so nothing ever ran) is
    // skipped; any other damaged record fails the call.
    std::vector<CursorManagedRun> records() const;
    // One run's validated record.
    CursorManagedRun record(const Uuid& runID) const;

    // Saves the record durably: atomically replaced, mode 0600, and flushed to disk with its
    // folder.
    void write(const CursorManagedRun& run) const;

    // The run's work state from its output stream, read line by line. Records the time execution
    // was first seen, once.
    CodexWorkState observe(const CursorManagedRun& run, Date now) const;

    // The reports of the runs' agents that the work queue has not accepted yet, at most one per
    // run.
    std::vector<WorkReport> pendingReports() const;
    // Records that the work queue accepted the report, and removes the run's report file when it
    // holds that very report.
    void acknowledge(const WorkReport& report) const;

    // A file of this user at most `limit` bytes long, read without following a link. Throws
    // SystemFileError (fileReadUnknown) when it cannot be opened, DataFault (tooLarge) when
    // it is foreign, not a regular file or too large.
    static std::string readOwnedFile(const std::filesystem::path& path, std::size_t limit);

private:
    CursorManagedRun load(const std::filesystem::path& folder) const;
    std::optional<WorkReport> pendingReport(const CursorManagedRun& run, bool latestOfTarget) const;

    std::filesystem::path root_;
    const Clock* clock_;
};

} // namespace corvane
