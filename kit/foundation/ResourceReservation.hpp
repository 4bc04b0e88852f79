#pragma once

#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <string>

namespace corvane {

// Work units and bytes held against a ResourceBudget, counted against the pool named `scope`.
struct ResourceReservation {
    Uuid id;
    std::string scope;
    std::int64_t units = 0;
    std::int64_t bytes = 0;

    friend bool operator==(const ResourceReservation&, const ResourceReservation&) = default;
};
BOOST_DESCRIBE_STRUCT(ResourceReservation, (), (id, scope, units, bytes))

// Why a ResourceBudget refused a reservation.
enum class ResourceBudgetError { globalUnitsExceeded, scopedUnitsExceeded, bytesExceeded, invalidRequest };
BOOST_DESCRIBE_ENUM(ResourceBudgetError, globalUnitsExceeded, scopedUnitsExceeded, bytesExceeded,
                    invalidRequest)

} // namespace corvane
