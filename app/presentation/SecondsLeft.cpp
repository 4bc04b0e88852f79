#include "app/presentation/SecondsLeft.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::int64_t secondsLeft(Date deadline, Date now) {
    return static_cast<std::int64_t>(std::ceil(std::max(deadline.secondsSince(now), 0.0)));
}

} // namespace corvane
