#include "app/presentation/SecondsLeft.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::int64_t secondsLeft(const ClockReading& deadline, const ClockReading& now) {
    return static_cast<std::int64_t>(std::ceil(std::max(deadline.secondsSince(now), 0.0)));
}

std::optional<ClockReading> nextSecondsLeftChange(const ClockReading& deadline, const ClockReading& now) {
    const std::int64_t shown = secondsLeft(deadline, now);
    if (shown == 0)
        return std::nullopt;
    // `shown` stays while more than shown - 1 seconds are left.
    return now.advanced(deadline.secondsSince(now) - static_cast<double>(shown - 1));
}

std::optional<Date> earliest(std::optional<Date> first, std::optional<Date> second) {
    if (!first)
        return second;
    if (!second)
        return first;
    return std::min(*first, *second);
}

} // namespace corvane
