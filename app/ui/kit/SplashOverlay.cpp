/*
 * Runs the splash as a child widget laid over its host. SplashOverlayState decides the phase; this
 * widget turns it into a timer, an opacity animation and visibility. Being shown starts the
 * state's time, schedule() arms the single-shot timer for the next change, and step() applies that
 * change and schedules again until the splash is gone. Being hidden ends the timer and a running
 * fade.
 */
#include "app/ui/kit/SplashOverlay.hpp"

#include "domain/core/Clock.hpp"
#include "platform/session/MotionPreference.hpp"

#include <QEvent>
#include <algorithm>
#include <cmath>

namespace corvane::ui {
namespace {

// Rounds up, so that rounding asks for no wait shorter than the one due: 0.0123 s gives 13 ms. A
// negative time gives 0.
int milliseconds(double seconds) {
    return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000));
}

} // namespace

QEasingCurve SplashOverlay::fadeCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

SplashOverlay::SplashOverlay(QWidget& host, std::unique_ptr<QWidget> content, double delay, bool isEnabled,
                             const Clock& clock, const platform::MotionPreference& motion)
    : QWidget(&host)
    , host_(host)
    , state_(clock, delay, isEnabled, [&motion] { return motion.reducesMotion(); }) {
    setObjectName("splash-overlay");
    layout_.setContentsMargins(0, 0, 0, 0);
    // The overlay becomes the content's parent, and so its owner.
    layout_.addWidget(content.release());
    setAutoFillBackground(true);

    auto effect = std::make_unique<QGraphicsOpacityEffect>();
    effect->setOpacity(1.0);
    effect_ = effect.get();
    setGraphicsEffect(effect.release()); // the overlay owns its effect
    // The fade and the jump to 0.0 in hideEvent() both set the effect's opacity, so this one
    // signal keeps the click handling in step with either.
    QObject::connect(effect_, &QGraphicsOpacityEffect::opacityChanged, this,
                     [this](qreal opacity) { followOpacity(opacity); });

    fade_.setTargetObject(effect_);
    fade_.setPropertyName("opacity");
    fade_.setDuration(milliseconds(SplashOverlayState::fadeSeconds));
    fade_.setEasingCurve(fadeCurve());
    fade_.setEndValue(0.0);

    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });

    setGeometry(host.rect());
    host.installEventFilter(this);
    if (!state_.isShown()) {
        hide();
        return;
    }
    raise();
    // A child added to a visible host stays hidden until it is shown; with a host not yet visible,
    // the overlay appears together with it.
    if (host.isVisible())
        show();
}

void SplashOverlay::step() {
    const auto before = state_.phase();
    const auto after = state_.update();
    // Only the change into fading starts the animation; a later step in the same phase would
    // otherwise start it over.
    if (after == SplashOverlayState::Phase::fading && before != SplashOverlayState::Phase::fading) {
        fade_.setStartValue(effect_->opacity());
        fade_.start();
    }
    if (after == SplashOverlayState::Phase::gone) {
        // Stopped before hide(), so hideEvent() finds no fade running.
        fade_.stop();
        hide();
        return;
    }
    schedule();
}

bool SplashOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Covers the host exactly, above everything else in it.
    if (watched == &host_ && event->type() == QEvent::Resize)
        setGeometry(host_.rect());
    if (watched == &host_ && event->type() == QEvent::ChildAdded && state_.isShown())
        raise();
    return QWidget::eventFilter(watched, event);
}

void SplashOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!state_.isShown()) {
        hide();
        return;
    }
    state_.appeared();
    schedule();
}

void SplashOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    state_.disappeared();
    // No step may come while the overlay is hidden; showEvent() schedules the next one.
    timer_.stop();
    // A fade cut short ends where it was heading.
    if (fade_.state() == QAbstractAnimation::Running) {
        fade_.stop();
        effect_->setOpacity(0.0);
    }
}

void SplashOverlay::schedule() {
    if (const auto seconds = state_.secondsUntilUpdate()) {
        timer_.start(milliseconds(*seconds));
    } else {
        timer_.stop();
    }
}

void SplashOverlay::followOpacity(qreal opacity) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !SplashOverlayState::takesClicks(opacity));
}

SplashOverlay& addSplashOverlay(QWidget& host, std::unique_ptr<QWidget> content, double delay, bool isEnabled,
                                const Clock& clock, const platform::MotionPreference& motion) {
    // The host owns the overlay from the start and destroys it with itself.
    auto overlay = std::make_unique<SplashOverlay>(host, std::move(content), delay, isEnabled, clock, motion);
    return *overlay.release();
}

} // namespace corvane::ui
