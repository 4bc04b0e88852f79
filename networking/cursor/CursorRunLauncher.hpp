#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Starts Cursor's agent tool for managed runs, each in its folder of CursorManagedRuns: the run
// record is on disk before the child starts, the child writes its output into the run's log files
// and outlives the call, and a run id is launched at most once, also across processes.
class CursorRunLauncher {
public:
    // `reaper` is the executor on which launched children are reaped once they end (it must keep
    // running while they may); the runs' clock gives the times of records and deadlines.
    CursorRunLauncher(CursorManagedRuns runs, boost::asio::any_io_executor reaper);

    // Starts the agent tool once for the run: the run folder is created with a single mkdir(2),
    // which is what refuses a second launch of a run id, also from another process; the record is
    // saved before the child starts and again with the child's identity. Does not wait for the
    // child. Refusals throw CodexQueueError: couldNotRun for a bad target or billing environment
    // (nothing written), a passed admission deadline or a child that did not start (the record
    // stays, without a process); rejected when the run id was launched before.
    void launch(const AgentTargetIdentity& identity, const std::string& message,
                const std::optional<Uuid>& runID = std::nullopt,
                const std::optional<std::string>& wireMessage = std::nullopt,
                const std::optional<Date>& admissionDeadline = std::nullopt) const;

    // The arguments of the agent tool for a run: resume the chat in its workspace, print the
    // stream as JSON lines, and the message after "--" so that text beginning with "-" is never
    // read as an option.
    static std::vector<std::string> arguments(const AgentTargetIdentity& identity,
                                              const std::string& message);

private:
    CursorManagedRuns runs_;
    boost::asio::any_io_executor reaper_;
};

} // namespace corvane
