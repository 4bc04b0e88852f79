/*
 * Moves the splash from showing through fading to gone by comparing the clock with one optional
 * wait. No timer runs here: the phase changes only inside update().
 */
#include "kit/SplashOverlayState.hpp"

#include "domain/core/Clock.hpp"

#include <algorithm>

namespace corvane {

SplashOverlayState::SplashOverlayState(const Clock& clock, double delay, bool isEnabled,
                                       std::function<bool()> reducesMotion)
    : clock_(clock)
    , delay_(delay)
    , isEnabled_(isEnabled)
    , reducesMotion_(std::move(reducesMotion)) {}

void SplashOverlayState::appeared() {
    // The phase is not reset: if a fade was interrupted, it still reads fading during the new
    // delay.
    if (isShown())
        wait_ = Wait{.forFade = false, .since = clock_.continuous()};
}

void SplashOverlayState::disappeared() {
    wait_.reset();
}

SplashOverlayState::Phase SplashOverlayState::update() {
    if (!wait_)
        return phase_;
    const double now = clock_.continuous();
    if (now - wait_->since < waitLength(*wait_))
        return phase_;
    if (wait_->forFade || (reducesMotion_ && reducesMotion_())) {
        phase_ = Phase::gone;
        wait_.reset();
    } else {
        // The fade starts when the delay's end is noticed and lasts its whole length from then.
        phase_ = Phase::fading;
        // Counted from now, not from the delay's end: with a delay of 1 noticed at 1.5, the fade
        // ends at 1.78.
        wait_ = Wait{.forFade = true, .since = now};
    }
    return phase_;
}

std::optional<double> SplashOverlayState::secondsUntilUpdate() const {
    if (!wait_)
        return std::nullopt;
    return std::max(0.0, wait_->since + waitLength(*wait_) - clock_.continuous());
}

} // namespace corvane
