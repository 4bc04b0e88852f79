#pragma once

#include "domain/routing/RoutingStrategy.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>

namespace corvane {

// The global settings of account routing. A default-made configuration observes only, prefers
// the preferred tool, balances towards earlier resets up to an hour ahead and runs one task.
struct RoutingConfiguration {
    bool observeOnly = true;
    RoutingStrategy strategy = RoutingStrategy::preferredWithFallback; // for projects without their own
    bool proactiveResetBalancing = true; // a task that ran may move early to a chat resetting sooner
    std::int64_t maximumConcurrentTasks = 1;
    double resetHorizonSeconds = 3600; // how far ahead an earlier reset may lie to justify a move

    friend bool operator==(const RoutingConfiguration&, const RoutingConfiguration&) = default;
};
BOOST_DESCRIBE_STRUCT(RoutingConfiguration, (),
                      (observeOnly, strategy, proactiveResetBalancing, maximumConcurrentTasks,
                       resetHorizonSeconds))

} // namespace corvane
