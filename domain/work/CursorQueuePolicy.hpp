#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

struct WorkQueueConfiguration;

// The allowance cap and the verified account under which queued work may go to Cursor. A
// default-made policy has a cap of 50 percent, the "Brinlow" label and nothing verified.
struct CursorQueuePolicy {
    double maximumUsedPercent = 50; // not range-checked here
    std::optional<std::string> accountID{};
    std::string accountLabel = "Brinlow";
    bool subscriptionOnlyVerified = false;
    std::optional<Date> verifiedAt{};

    // The queue configuration against which the Cursor account's allowance is judged: disabled,
    // observe-only, every window counted, this policy's cap, and subscription-only billing
    // confirmed only when it was verified for a named account.
    WorkQueueConfiguration configuration() const;

    friend bool operator==(const CursorQueuePolicy&, const CursorQueuePolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorQueuePolicy, (),
                      (maximumUsedPercent, accountID, accountLabel, subscriptionOnlyVerified, verifiedAt))

} // namespace corvane
