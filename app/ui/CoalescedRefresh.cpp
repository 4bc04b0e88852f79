/*
 * Folds many change requests into one later refresh, guarded by two flags: one for a refresh
 * already asked for, one for a change that met a hidden widget. A request leads to run() through
 * the event queue, the gap timer or the pace's own wait, and a show event turns a stale widget
 * into a new request.
 */
#include "app/ui/CoalescedRefresh.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>

namespace corvane::ui {

CoalescedRefresh::CoalescedRefresh(QWidget& widget, std::function<void()> refresh, RefreshPace pace)
    : widget_(widget)
    , refresh_(std::move(refresh))
    , pace_(std::move(pace))
    , self_(std::make_shared<CoalescedRefresh*>(this)) {
    if (!pace_.now)
        pace_.now = [] { return std::chrono::steady_clock::now(); };
    widget_.installEventFilter(this);
    gapTimer_.setSingleShot(true);
    QObject::connect(&gapTimer_, &QTimer::timeout, this, [this] { run(); });
}

CoalescedRefresh::~CoalescedRefresh() = default;

void CoalescedRefresh::request() {
    if (queued_)
        return;
    queued_ = true;
    if (const std::chrono::milliseconds remaining = remainingGap();
        remaining > std::chrono::milliseconds::zero()) {
        waitForGap(remaining);
        return;
    }
    // Queued on this object, the call goes with it.
    QMetaObject::invokeMethod(
        this, [this] { run(); }, Qt::QueuedConnection);
}

std::chrono::milliseconds CoalescedRefresh::remainingGap() const {
    if (!lastRefresh_ || pace_.gap <= std::chrono::milliseconds::zero())
        return std::chrono::milliseconds::zero();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(pace_.now() - *lastRefresh_);
    // With a gap of 100 ms, 30 ms elapsed leaves 70; 150 ms elapsed gives -50, raised to zero.
    return std::max(pace_.gap - elapsed, std::chrono::milliseconds::zero());
}

void CoalescedRefresh::waitForGap(std::chrono::milliseconds remaining) {
    if (!pace_.wait) {
        gapTimer_.start(remaining);
        return;
    }
    // The wait may outlast this object, so it holds a weak pointer and does nothing once that has
    // expired.
    pace_.wait(remaining, [self = std::weak_ptr<CoalescedRefresh*>(self_)] {
        if (const auto held = self.lock())
            (*held)->run();
    });
}

void CoalescedRefresh::run() {
    // Cleared before refresh_ runs, so a request made during the refresh is queued and not
    // dropped.
    queued_ = false;
    if (!widget_.isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    // The gap counts from the start of this refresh, so that a change it causes waits for it.
    lastRefresh_ = pace_.now();
    refresh_();
}

bool CoalescedRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_ && event->type() == QEvent::Show && stale_)
        request();
    // The event is only observed; false lets the widget handle it.
    return false;
}

} // namespace corvane::ui
