#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

#include <cstddef>

namespace corvane {

inline constexpr std::size_t maximumMetricEvents = 5000;

// Whether recording a metric event of `kind` for the task adds anything: a second wait begun
// while one is open, a wait ended while none is, and a second validation of a task add nothing.
bool metricEventCounts(const RoutingSnapshot& state, RoutingMetricEvent::Kind kind, const Uuid& taskID);

} // namespace corvane
