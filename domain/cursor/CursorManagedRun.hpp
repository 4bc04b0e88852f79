#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/CursorProcessIdentity.hpp"
#include "domain/work/WorkReport.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The launch record of one managed Cursor run, "launch.json" in its run folder: the message sent
// to a command-line chat, and the child that carries it once started. It is rewritten whole when
// the child has started, when its execution is first seen and when a report is acknowledged.
struct CursorManagedRun {
    std::int64_t version = 1;
    Uuid runID;                                     // the run folder's name is its lower-case text
    AgentTargetIdentity identity;                   // the command-line chat
    std::string message;                            // as the dispatcher recorded it
    Date preparedAt;                                // when the record was first written
    std::optional<CursorProcessIdentity> process{}; // the child, once started and identified
    std::optional<Date> executionObservedAt{};      // when its output first showed it executing
    std::optional<WorkReport> acknowledgedReport{}; // the last report the work queue accepted

    // The run id of a dispatched message: the UUID of the dispatch marker on its first non-empty
    // line; nothing for any other message.
    static std::optional<Uuid> dispatchID(std::string_view message);

    friend bool operator==(const CursorManagedRun&, const CursorManagedRun&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorManagedRun, (),
                      (version, runID, identity, message, preparedAt, process, executionObservedAt,
                       acknowledgedReport))

} // namespace corvane
