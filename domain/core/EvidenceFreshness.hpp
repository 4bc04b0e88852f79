#pragma once

#include "domain/core/Date.hpp"

namespace corvane {

// Whether evidence made at `observedAt` (an allowance reading, an identity verification) may be
// relied on at `now`: made at most 1 s after `now`, which tolerates readers' clock skew, and at
// most 60 s before it, both ends included.
constexpr bool isFreshEvidence(Date observedAt, Date now) {
    constexpr double futureTolerance = 1;
    constexpr double maximumAge = 60;
    const double age = now.secondsSince(observedAt);
    return age >= -futureTolerance && age <= maximumAge;
}

} // namespace corvane
