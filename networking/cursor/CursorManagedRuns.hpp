#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorManagedRun.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Clock;

// The folder of managed Cursor runs: one folder per run, named by the run id in lower case, with
// the launch record "launch.json", the agent tool's "stdout.jsonl" and "stderr.log", and the
// report the agent may save, "pending-report.json". A run is started at most once per run id,
// after its record is on disk; a run whose outcome is uncertain is reconciled from its files and
// never started again. Every operation blocks on the file system; the Cursor backend calls them
// from its actor, one at a time.
class CursorManagedRuns {
public:
    // `reaper` is the executor on which launched children are reaped once they end (it must keep
    // running while they may); `clock` gives the times of records and deadlines and must outlive
    // this object.
    CursorManagedRuns(std::filesystem::path root, boost::asio::any_io_executor reaper, const Clock& clock);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path directory(const Uuid& runID) const;
    std::filesystem::path reportURL(const Uuid& runID) const;

    // Starts Cursor's agent tool once for the run: the run folder is created with a single
    // mkdir(2), which is what refuses a second launch of a run id, also from another process; the
    // record is saved before the child starts and again with the child's identity. Does not wait
    // for the child. Refusals throw CodexQueueError: couldNotRun for a bad target or billing
    // environment (nothing written), a passed admission deadline or a child that did not start
    // (the record stays, without a process); rejected when the run id was launched before.
    void launch(const AgentTargetIdentity& identity, const std::string& message,
                const std::optional<Uuid>& runID = std::nullopt,
                const std::optional<std::string>& wireMessage = std::nullopt,
                const std::optional<Date>& admissionDeadline = std::nullopt) const;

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

    // The arguments of the agent tool for a run: resume the chat in its workspace, print the
    // stream as JSON lines, and the message after "--" so that text beginning with "-" is never
    // read as an option.
    static std::vector<std::string> arguments(const AgentTargetIdentity& identity,
                                              const std::string& message);

    // A file of this user at most `limit` bytes long, read without following a link. Throws
    // SystemFileError (fileReadUnknown) when it cannot be opened, DataFault (tooLarge) when
    // it is foreign, not a regular file or too large.
    static std::string readOwnedFile(const std::filesystem::path& path, std::size_t limit);

private:
    CursorManagedRun load(const std::filesystem::path& folder) const;
    std::optional<WorkReport> pendingReport(const CursorManagedRun& run, bool latestOfTarget) const;

    std::filesystem::path root_;
    boost::asio::any_io_executor reaper_;
    const Clock* clock_;
};

} // namespace corvane
