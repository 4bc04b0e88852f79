#pragma once

#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>

namespace corvane {

// The routing request a task carries: the project whose rules apply, the product it prefers
// (over the project's preference) and its priority number.
struct TaskRouting {
    Uuid projectID;
    std::optional<AgentProduct> preferredProduct;
    std::int64_t priority = 0;

    friend bool operator==(const TaskRouting&, const TaskRouting&) = default;
};
BOOST_DESCRIBE_STRUCT(TaskRouting, (), (projectID, preferredProduct, priority))

} // namespace corvane
