#include "app/ui/NextChangeTimer.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ui {
namespace {

// Timers fire on whole milliseconds, and a threshold is crossed only after it: the timer wakes
// this much after the moment it waits for.
constexpr int marginMilliseconds = 2;
// The longest wait; a later moment is waited for again from there.
constexpr double longestSeconds = 86400;

} // namespace

NextChangeTimer::NextChangeTimer(std::function<void()> changed) {
    timer_.setSingleShot(true);
    // A coarse timer may fire up to a twentieth of its interval early, and show the old second.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(changed));
}

void NextChangeTimer::wakeAt(std::optional<Date> next, Date now) {
    if (!next) {
        timer_.stop();
        return;
    }
    const double seconds = std::clamp(next->secondsSince(now), 0.0, longestSeconds);
    timer_.start(static_cast<int>(std::ceil(seconds * 1000)) + marginMilliseconds);
}

void NextChangeTimer::stop() {
    timer_.stop();
}

std::optional<std::chrono::milliseconds> NextChangeTimer::delay() const {
    if (!timer_.isActive())
        return std::nullopt;
    return std::chrono::milliseconds(timer_.interval());
}

} // namespace corvane::ui
