#pragma once

#include "domain/core/ClockReading.hpp"
#include "domain/core/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The whole seconds a countdown shows before its deadline: the time left on the continuous clock
// rounded up, so that 4.2 s shows 5 and the last second shows 1, and 0 once the deadline has
// passed. A step of the wall clock leaves it unchanged.
std::int64_t secondsLeft(const ClockReading& deadline, const ClockReading& now);
// The moment after `now` at which secondsLeft next shows one second less, as `now` advanced on
// both clocks; none once it shows 0.
std::optional<ClockReading> nextSecondsLeftChange(const ClockReading& deadline, const ClockReading& now);
// Whole seconds as every countdown's timer writes them: minutes and two-digit seconds ("0:05",
// "59:59"), with hours in front from one hour on ("1:00:00"). Negative values read as 0.
std::string countdownTimerText(std::int64_t seconds);
// The earlier of two moments, either of which may be missing.
std::optional<Date> earliest(std::optional<Date> first, std::optional<Date> second);

} // namespace corvane
