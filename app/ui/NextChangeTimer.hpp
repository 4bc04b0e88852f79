#pragma once

#include "domain/core/Date.hpp"

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane::ui {

// The timer of a widget that shows something that reads otherwise by time alone (a countdown's
// seconds, a scan growing out of date): it wakes the widget at the first moment its text
// changes, just after it, rather than at a pace of its own, so that every countdown shown in the
// application turns to its next second together. Nothing is armed while nothing changes by time.
// Main thread only.
class NextChangeTimer {
public:
    // `changed` runs on the main thread when the moment the timer was set for has come.
    explicit NextChangeTimer(std::function<void()> changed);
    NextChangeTimer(const NextChangeTimer&) = delete;
    NextChangeTimer& operator=(const NextChangeTimer&) = delete;

    // Wakes at `next`, a moment after `now` on the same clock, or sleeps when there is none; a
    // moment already passed wakes at once.
    void wakeAt(std::optional<Date> next, Date now);
    void stop();

    bool active() const { return timer_.isActive(); }
    // How long the timer waits; none while it sleeps.
    std::optional<std::chrono::milliseconds> delay() const;

private:
    QTimer timer_;
};

} // namespace corvane::ui
