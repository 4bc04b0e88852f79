#pragma once

#include <functional>
#include <optional>

namespace corvane {

class Clock;

// The course of a splash overlay that covers a view for a moment after it appears and then fades
// away: showing (fully opaque) for `delay` seconds, then fading for `fadeSeconds`, then gone for
// good. With reduced motion it is gone at the end of the delay, without a fade. Time is the
// clock's continuous reading, which keeps counting while the machine sleeps.
//
// The overlay's view tells the state when it appears and disappears and calls update() when
// secondsUntilUpdate() has passed. A wait that its view's disappearance interrupted leaves the
// phase where it was; when the view appears again the wait starts over from the delay.
class SplashOverlayState {
public:
    enum class Phase { showing, fading, gone };

    static constexpr double fadeSeconds = 0.28;
    // Opacity at or below which the overlay lets clicks through to the content underneath.
    static constexpr double clickThroughOpacity = 0.01;

    // `reducesMotion` is asked when the delay ends. A disabled overlay is never shown.
    SplashOverlayState(const Clock& clock, double delay, bool isEnabled, std::function<bool()> reducesMotion);

    Phase phase() const { return phase_; }
    // Whether the overlay is on screen at all.
    bool isShown() const { return isEnabled_ && phase_ != Phase::gone; }
    // Whether an overlay drawn at `opacity` takes clicks: only above the click-through opacity.
    static bool takesClicks(double opacity) { return opacity > clickThroughOpacity; }

    // The overlay's view appeared: its wait begins now. Nothing happens while it is disabled or
    // gone.
    void appeared();
    // The overlay's view went away before the overlay was gone: its wait ends, the phase stays.
    void disappeared();
    // Moves the phase on by the clock and returns it.
    Phase update();
    // Seconds until update() has something to do; nothing while no wait runs.
    std::optional<double> secondsUntilUpdate() const;

private:
    struct Wait {
        bool forFade = false; // else for the delay
        double since = 0;
    };
    double waitLength(const Wait& wait) const { return wait.forFade ? fadeSeconds : delay_; }

    const Clock& clock_;
    double delay_;
    bool isEnabled_;
    std::function<bool()> reducesMotion_;
    Phase phase_ = Phase::showing;
    std::optional<Wait> wait_;
};

} // namespace corvane
