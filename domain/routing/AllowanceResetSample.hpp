#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// One observed reset of an allowance window of one account.
struct AllowanceResetSample {
    std::string id; // unique per account, pool and reset time; the routing engine forms it
    Uuid accountID;
    std::string pool;                              // the window's label
    Date reset;                                    // the reset time that passed
    Date observedAt;                               // when the observation that showed the reset was made
    std::optional<double> remainingBelowCeiling{}; // percentage points still below the ceiling at the reset

    friend bool operator==(const AllowanceResetSample&, const AllowanceResetSample&) = default;
};
BOOST_DESCRIBE_STRUCT(AllowanceResetSample, (),
                      (id, accountID, pool, reset, observedAt, remainingBelowCeiling))

} // namespace corvane
