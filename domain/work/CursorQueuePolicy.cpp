/*
 * Builds a queue configuration in which only the cap and the subscription flag come from the
 * policy; a verified flag without an account ID counts as unverified.
 */
#include "domain/work/CursorQueuePolicy.hpp"

#include "domain/work/WorkQueueConfiguration.hpp"

namespace corvane {

WorkQueueConfiguration CursorQueuePolicy::configuration() const {
    return WorkQueueConfiguration{
        .enabled = false,
        .observeOnly = true,
        .paused = false,
        .maximumUsedPercent = maximumUsedPercent,
        .capWindow = WorkAllowanceCapWindow::allWindows,
        .subscriptionOnlyVerified = subscriptionOnlyVerified && accountID.has_value(),
        .cursor = std::nullopt,
    };
}

} // namespace corvane
