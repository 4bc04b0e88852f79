#include "engine/routing/MetricEvents.hpp"

#include <ranges>

namespace corvane {
namespace {
using Kind = RoutingMetricEvent::Kind;
} // namespace

bool metricEventCounts(const RoutingSnapshot& state, Kind kind, const Uuid& taskID) {
    const bool isWait = kind == Kind::capacityWaitBegan || kind == Kind::capacityWaitEnded;
    if (!isWait && kind != Kind::validated)
        return true;
    if (!state.events)
        return kind != Kind::capacityWaitEnded;
    for (const RoutingMetricEvent& event : *state.events | std::views::reverse) {
        if (event.taskID != taskID)
            continue;
        if (kind == Kind::validated && event.kind == Kind::validated)
            return false; // a task is counted once
        if (isWait && (event.kind == Kind::capacityWaitBegan || event.kind == Kind::capacityWaitEnded))
            return event.kind != kind; // the task's latest wait event tells whether a wait is open
    }
    return kind != Kind::capacityWaitEnded;
}

} // namespace corvane
