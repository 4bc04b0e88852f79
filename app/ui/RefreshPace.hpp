#pragma once

#include <chrono>
#include <functional>

namespace corvane::ui {

// How often a widget that follows changes may rebuild itself. With a gap, the first change after
// a quiet spell is shown at the next turn of the event loop, and while changes keep coming the
// rebuilds are at least `gap` apart, so that a burst costs a rebuild per gap, not one per change.
// Without a gap every turn of the event loop in which something changed rebuilds once.
struct RefreshPace {
    using Wait = std::function<void(std::chrono::milliseconds delay, std::function<void()> ended)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // The gap of the application's windows: a few frames, short enough to read as immediate.
    static constexpr std::chrono::milliseconds frameGap{100};

    std::chrono::milliseconds gap{0};
    // Calls `ended` once `delay` has passed, on the main thread. None: a timer of the event loop.
    // Tests pass their own, to end the gap when they choose.
    Wait wait{};
    // The time the gap is measured on. None: the steady clock. Tests pass their own.
    Now now{};

    static RefreshPace frames() { return RefreshPace{.gap = frameGap}; }
};

} // namespace corvane::ui
