/*
 * Rejects a policy with any number below 1 by throwing from the constructor, so no such object
 * results from it; 1, 1, 1 is the smallest accepted.
 */
#include "kit/foundation/BoundedWorkPolicy.hpp"

#include <stdexcept>

namespace corvane {

BoundedWorkPolicy::BoundedWorkPolicy(std::int64_t batch, std::int64_t concurrentTasks,
                                     std::int64_t checkInterval)
    : batchSize(batch)
    , maximumConcurrentTasks(concurrentTasks)
    , cancellationCheckInterval(checkInterval) {
    if (batchSize < 1 || maximumConcurrentTasks < 1 || cancellationCheckInterval < 1)
        throw std::invalid_argument("Every value of a bounded work policy must be at least 1.");
}

} // namespace corvane
