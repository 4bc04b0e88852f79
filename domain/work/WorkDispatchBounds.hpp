#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One finished phase of a bounded test, recorded when the user reviews the remaining dispatch.
struct WorkDispatchReview {
    Uuid id; // the bounds' id during the reviewed phase
    Date expiresAt;
    std::string closedReason; // "Bounded test expired" when it ran out without another reason
    Date reviewedAt;
    Uuid completedRunID;

    friend bool operator==(const WorkDispatchReview&, const WorkDispatchReview&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkDispatchReview, (), (id, expiresAt, closedReason, reviewedAt, completedRunID))

// A bounded approval of dispatches for one task: a number of approved dispatches to a fixed,
// ordered list of targets until an expiry time. The work queue engine enforces it.
struct WorkDispatchBounds {
    Uuid id;                         // the current phase; replaced at each review
    std::vector<WorkTarget> targets; // in dispatch order; its length is the most dispatches allowed
    std::int64_t approvedDispatches = 0;
    Date expiresAt;                                                 // no dispatch at or after this moment
    std::optional<std::string> closedReason{};                      // why the test is closed, until a review
    std::optional<std::vector<WorkDispatchReview>> reviewHistory{}; // oldest first

    friend bool operator==(const WorkDispatchBounds&, const WorkDispatchBounds&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkDispatchBounds, (),
                      (id, targets, approvedDispatches, expiresAt, closedReason, reviewHistory))

} // namespace corvane
