#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>

namespace corvane {

// How a batch worker bounds its work: items per batch, tasks at once, and how often (in items) it
// checks for cancellation. Its JSON form is an object of the three numbers, read as stored.
struct BoundedWorkPolicy {
    std::int64_t batchSize = 1;
    std::int64_t maximumConcurrentTasks = 1;
    std::int64_t cancellationCheckInterval = 1;

    BoundedWorkPolicy() = default;
    // Each value must be at least 1; std::invalid_argument otherwise.
    BoundedWorkPolicy(std::int64_t batch, std::int64_t concurrentTasks, std::int64_t checkInterval);

    friend bool operator==(const BoundedWorkPolicy&, const BoundedWorkPolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(BoundedWorkPolicy, (), (batchSize, maximumConcurrentTasks, cancellationCheckInterval))

} // namespace corvane
