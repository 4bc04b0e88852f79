#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

namespace corvane {

// The user's review that reopens a closed two-target bounded test for its one remaining send.
struct BoundedTestReview {
    Uuid taskID;
    Uuid boundsID;
    Uuid completedRunID;
    Uuid reviewID;
    Date expiresAt; // the reopened test's deadline
};

} // namespace corvane
