#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>

namespace corvane {

struct RoutingSnapshot;

// How well account routing is doing, condensed from a routing snapshot. Durations are totals in
// seconds, not averages.
struct RoutingEvaluation {
    std::int64_t validatedTasks = 0;       // distinct tasks with a validated event
    std::int64_t manualInterventions = 0;  // manual intervention events
    std::int64_t reportedRepeatedWork = 0; // repeated work events
    double capacityIdleSeconds = 0;        // time tasks waited for capacity, open waits until `now`
    std::int64_t completedHandoffs = 0;    // handoffs started with a start time
    double handoffSeconds = 0;             // from preparing those handoffs to their start

    // The figures of the snapshot's events and handoffs at `now`, which only counts for waits
    // still open. A wait begins at its task's first began event and ends at the next ended event;
    // negative spans count as 0.
    static RoutingEvaluation make(const RoutingSnapshot& snapshot, Date now);

    friend bool operator==(const RoutingEvaluation&, const RoutingEvaluation&) = default;
};
BOOST_DESCRIBE_STRUCT(RoutingEvaluation, (),
                      (validatedTasks, manualInterventions, reportedRepeatedWork, capacityIdleSeconds,
                       completedHandoffs, handoffSeconds))

} // namespace corvane
