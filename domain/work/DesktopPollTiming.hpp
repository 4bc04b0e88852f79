#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>

namespace corvane {

// How long the worker runtime's last refresh took. The durations are differences of uptime
// readings, not of wall-clock dates.
struct DesktopPollTiming {
    Date finishedAt;           // wall-clock moment the refresh finished
    double totalSeconds = 0;   // the whole refresh
    double routingSeconds = 0; // from the start to the end of the account-routing stage
    double engineSeconds = 0;  // the call into the continuation engine

    friend bool operator==(const DesktopPollTiming&, const DesktopPollTiming&) = default;
};
BOOST_DESCRIBE_STRUCT(DesktopPollTiming, (), (finishedAt, totalSeconds, routingSeconds, engineSeconds))

} // namespace corvane
