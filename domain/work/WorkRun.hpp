#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "domain/work/WorkReport.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>

namespace corvane {

// One dispatch of a task to an agent. `WorkRun{.id = id, .delivery = action}` is a new run.
struct WorkRun {
    Uuid id;
    ContinuationAction delivery;   // the delivery of the dispatch message
    std::int64_t lastSequence = 0; // the sequence of the last recorded report; 0 before the first
    std::optional<WorkReport> report{};
    std::optional<Uuid> accountContextID{};
    std::optional<AgentTargetIdentity> targetIdentity{};
    std::optional<Uuid> handoffID{};
    std::optional<Date> finishedAt{};
    std::optional<WorkCheckpoint> priorCheckpoint{}; // the task's checkpoint as handed to the agent
    std::optional<WorkReport> conflictingReport{};   // a later final report contradicting the recorded one

    friend bool operator==(const WorkRun&, const WorkRun&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkRun, (),
                      (id, delivery, lastSequence, report, accountContextID, targetIdentity, handoffID,
                       finishedAt, priorCheckpoint, conflictingReport))

} // namespace corvane
