#include "app/presentation/SecondsLeft.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

std::int64_t secondsLeft(Date deadline, Date now) {
    return static_cast<std::int64_t>(std::ceil(std::max(deadline.secondsSince(now), 0.0)));
}

std::optional<Date> nextSecondsLeftChange(Date deadline, Date now) {
    const std::int64_t shown = secondsLeft(deadline, now);
    if (shown == 0)
        return std::nullopt;
    // `shown` stays while more than shown - 1 seconds are left.
    return deadline.advanced(-static_cast<double>(shown - 1));
}

std::optional<Date> earliest(std::optional<Date> first, std::optional<Date> second) {
    if (!first)
        return second;
    if (!second)
        return first;
    return std::min(*first, *second);
}

} // namespace corvane
