#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/WorkCheckResult.hpp"
#include "domain/work/WorkCheckpoint.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// An agent's report on a run of the work queue: a checkpoint that yields the turn, or the final
// result. Agents write it as JSON.
struct WorkReport {
    Uuid taskID;
    Uuid runID;
    std::string thread;        // the conversation the agent works in
    std::int64_t sequence = 0; // increases with each report of the run
    std::optional<Uuid> accountContextID{};
    std::optional<Uuid> assignmentID{};
    WorkCheckpoint checkpoint;
    bool final = false;
    std::vector<std::string> acceptedCriteria;
    std::vector<WorkCheckResult> checks;

    friend bool operator==(const WorkReport&, const WorkReport&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkReport, (),
                      (taskID, runID, thread, sequence, accountContextID, assignmentID, checkpoint, final,
                       acceptedCriteria, checks))

} // namespace corvane
