/*
 * Condenses a snapshot's metric events and handoffs into totals, keeping nothing between calls.
 * The event list is read once per figure: distinct task ids for validations, plain tallies for
 * interventions and repeated work, and a replay of began and ended events for the waiting time.
 * That replay follows list order, not dates, so the events need to stand in the order they
 * happened. Handoffs are summed in a last pass of their own.
 */
#include "domain/routing/RoutingEvaluation.hpp"

#include "domain/routing/RoutingSnapshot.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace corvane {
namespace {

using Kind = RoutingMetricEvent::Kind;

double nonNegativeSpan(Date from, Date to) {
    return std::max(0.0, to.secondsSince(from));
}

std::int64_t count(const std::vector<RoutingMetricEvent>& events, Kind kind) {
    return std::ranges::count(events, kind, &RoutingMetricEvent::kind);
}

// The total time tasks waited for capacity: closed waits from a task's first began event to its
// next ended event, open ones until `now`. Events out of turn are ignored.
double idleSecondsWaitingForCapacity(const std::vector<RoutingMetricEvent>& events, Date now) {
    std::map<Uuid, Date> openWaits;
    double closed = 0;
    for (const RoutingMetricEvent& event : events) {
        if (event.kind == Kind::capacityWaitBegan) {
            // try_emplace leaves an open wait untouched: began at 10 s, began again at 20 s and
            // ended at 50 s gives 40 s, not 30.
            openWaits.try_emplace(event.taskID, event.date);
        } else if (event.kind == Kind::capacityWaitEnded) {
            const auto open = openWaits.find(event.taskID);
            if (open == openWaits.end())
                continue;
            closed += nonNegativeSpan(open->second, event.date);
            // Erasing lets a later began event open a fresh wait and keeps this one from being
            // counted again as open.
            openWaits.erase(open);
        }
    }
    double open = 0;
    for (const auto& [task, began] : openWaits)
        open += nonNegativeSpan(began, now);
    return closed + open;
}

} // namespace

RoutingEvaluation RoutingEvaluation::make(const RoutingSnapshot& snapshot, Date now) {
    // An empty list with static lifetime lets the reference below bind to either list without
    // copying the events.
    static const std::vector<RoutingMetricEvent> noEvents;
    const std::vector<RoutingMetricEvent>& events = snapshot.events ? *snapshot.events : noEvents;

    RoutingEvaluation evaluation;
    std::set<Uuid> validated;
    for (const RoutingMetricEvent& event : events) {
        if (event.kind == Kind::validated)
            validated.insert(event.taskID);
    }
    evaluation.validatedTasks = static_cast<std::int64_t>(validated.size());
    evaluation.manualInterventions = count(events, Kind::manualIntervention);
    evaluation.reportedRepeatedWork = count(events, Kind::repeatedWork);
    evaluation.capacityIdleSeconds = idleSecondsWaitingForCapacity(events, now);
    for (const HandoffRecord& handoff : snapshot.handoffs) {
        if (handoff.phase != HandoffPhase::started || !handoff.startedAt)
            continue;
        ++evaluation.completedHandoffs;
        evaluation.handoffSeconds += nonNegativeSpan(handoff.date, *handoff.startedAt);
    }
    return evaluation;
}

} // namespace corvane
