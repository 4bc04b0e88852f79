/*
 * Works out the number a countdown shows, the moment that number next changes, and its text. The
 * first two share one rounding rule, so a redraw at the computed moment finds the next lower
 * number. The text takes seconds that are already whole.
 */
#include "app/presentation/SecondsLeft.hpp"

#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// "7" becomes "07": seconds and minutes after a colon.
std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + text::decimal(value);
}

} // namespace

std::int64_t secondsLeft(const ClockReading& deadline, const ClockReading& now) {
    return static_cast<std::int64_t>(std::ceil(std::max(deadline.secondsSince(now), 0.0)));
}

// With 4.2 s left, 5 is shown, so the result is `now` plus 4.2 - 4 = 0.2 s: exactly 4 s are left
// then, and 4 is shown.
std::optional<ClockReading> nextSecondsLeftChange(const ClockReading& deadline, const ClockReading& now) {
    const std::int64_t shown = secondsLeft(deadline, now);
    if (shown == 0)
        return std::nullopt;
    // `shown` stays while more than shown - 1 seconds are left.
    return now.advanced(deadline.secondsSince(now) - static_cast<double>(shown - 1));
}

std::string countdownTimerText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t hours = seconds / 3600;
    // 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "1:02:05".
    const std::int64_t minutes = seconds / 60 % 60;
    const std::string tail = ":" + twoDigits(seconds % 60);
    if (hours > 0)
        return text::decimal(hours) + ":" + twoDigits(minutes) + tail;
    return text::decimal(minutes) + tail;
}

std::optional<Date> earliest(std::optional<Date> first, std::optional<Date> second) {
    if (!first)
        return second;
    if (!second)
        return first;
    return std::min(*first, *second);
}

} // namespace corvane
