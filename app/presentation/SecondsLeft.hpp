#pragma once

#include "domain/core/Date.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

// The whole seconds a countdown shows before its deadline: the time left rounded up, so that
// 4.2 s shows 5 and the last second shows 1, and 0 once the deadline has passed.
std::int64_t secondsLeft(Date deadline, Date now);
// The moment after `now` at which secondsLeft next shows one second less; none once it shows 0.
std::optional<Date> nextSecondsLeftChange(Date deadline, Date now);
// The earlier of two moments, either of which may be missing.
std::optional<Date> earliest(std::optional<Date> first, std::optional<Date> second);

} // namespace corvane
