#pragma once

#include "kit/SplashOverlayState.hpp"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace corvane {
class Clock;
namespace platform {
class MotionPreference;
}
} // namespace corvane

namespace corvane::ui {

// Covers a window's content with splash content for a moment after the window appears, then
// fades it out over the content (see SplashOverlayState): fully visible for `delay` seconds, a
// 0.28 s ease-out fade, then gone for good; with reduced motion it vanishes at the end of the
// delay. Once its opacity is down to 0.01 it lets clicks through to the content underneath. A
// disabled overlay never shows and starts no timer.
class SplashOverlay final : public QWidget {
public:
    // The fade's curve: quick at first, slowing towards the end.
    static QEasingCurve fadeCurve();

    // Step by step, on the timer or when a test calls step(); the clock and the preference
    // outlive the overlay.
    SplashOverlay(QWidget& host, std::unique_ptr<QWidget> content, double delay, bool isEnabled,
                  const Clock& clock, const platform::MotionPreference& motion);

    // Moves the overlay on by the clock: starts the fade or removes the overlay when it is time.
    void step();

    SplashOverlayState::Phase phase() const { return state_.phase(); }
    // Whether a step is scheduled.
    bool isWaiting() const { return timer_.isActive(); }
    // The fade's animation, for tests that follow it frame by frame.
    QPropertyAnimation& fade() { return fade_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule();
    void followOpacity(qreal opacity);

    QWidget& host_;
    SplashOverlayState state_;
    QVBoxLayout layout_{this};
    QGraphicsOpacityEffect* effect_ = nullptr; // owned by the overlay
    QPropertyAnimation fade_;
    QTimer timer_;
};

// Puts a splash overlay over the host's content; the host owns it.
SplashOverlay& addSplashOverlay(QWidget& host, std::unique_ptr<QWidget> content, double delay, bool isEnabled,
                                const Clock& clock, const platform::MotionPreference& motion);

} // namespace corvane::ui
