#pragma once

#include "domain/core/Date.hpp"

#include <cstdint>

namespace corvane {

// The whole seconds a countdown shows before its deadline: the time left rounded up, so that
// 4.2 s shows 5 and the last second shows 1, and 0 once the deadline has passed.
std::int64_t secondsLeft(Date deadline, Date now);

} // namespace corvane
