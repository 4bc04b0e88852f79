#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>

namespace corvane {

// One countable event in the life of a work-queue task; the routing evaluation counts them.
struct RoutingMetricEvent {
    enum class Kind {
        validated,          // the task was validated
        manualIntervention, // the user had to step in
        repeatedWork,       // repeated work was reported for the task
        capacityWaitBegan,  // the task began waiting for allowance capacity
        capacityWaitEnded,  // the task stopped waiting for allowance capacity
    };
    BOOST_DESCRIBE_NESTED_ENUM(Kind, validated, manualIntervention, repeatedWork, capacityWaitBegan,
                               capacityWaitEnded)

    Uuid id;
    Uuid taskID;
    Date date;
    Kind kind{};

    // An event with a new id from `ids`.
    static RoutingMetricEvent make(const Uuid& taskID, Date date, Kind kind, IdSource& ids) {
        return RoutingMetricEvent{ids.next(), taskID, date, kind};
    }

    friend bool operator==(const RoutingMetricEvent&, const RoutingMetricEvent&) = default;
};
BOOST_DESCRIBE_STRUCT(RoutingMetricEvent, (), (id, taskID, date, kind))

} // namespace corvane
