#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// The newest evidence for one allowance pool shared by the accounts of one vendor and billing
// scope.
struct ObservedAllowancePool {
    std::string id;    // the pool key: vendor word, billing scope and window name joined by NUL
    std::string label; // the window's label
    double usedPercent = 0;
    Date resetsAt;
    Date observedAt; // of the allowance observation

    friend bool operator==(const ObservedAllowancePool&, const ObservedAllowancePool&) = default;
};
BOOST_DESCRIBE_STRUCT(ObservedAllowancePool, (), (id, label, usedPercent, resetsAt, observedAt))

} // namespace corvane
