#include "app/ui/CoalescedRefresh.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace corvane::ui {

CoalescedRefresh::CoalescedRefresh(QWidget& widget, std::function<void()> refresh, RefreshPace pace)
    : widget_(widget)
    , refresh_(std::move(refresh))
    , pace_(std::move(pace))
    , self_(std::make_shared<CoalescedRefresh*>(this)) {
    widget_.installEventFilter(this);
    gapTimer_.setSingleShot(true);
    QObject::connect(&gapTimer_, &QTimer::timeout, this, [this] { gapEnded(); });
}

CoalescedRefresh::~CoalescedRefresh() = default;

void CoalescedRefresh::request() {
    if (inGap_) {
        pending_ = true;
        return;
    }
    if (queued_)
        return;
    queued_ = true;
    // Queued on this object, the call goes with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            queued_ = false;
            run();
        },
        Qt::QueuedConnection);
}

void CoalescedRefresh::run() {
    if (!widget_.isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    refresh_();
    startGap();
}

void CoalescedRefresh::startGap() {
    if (pace_.gap <= std::chrono::milliseconds::zero())
        return;
    inGap_ = true;
    if (!pace_.wait) {
        gapTimer_.start(pace_.gap);
        return;
    }
    pace_.wait(pace_.gap, [self = std::weak_ptr<CoalescedRefresh*>(self_)] {
        if (const auto held = self.lock())
            (*held)->gapEnded();
    });
}

void CoalescedRefresh::gapEnded() {
    inGap_ = false;
    if (std::exchange(pending_, false))
        run();
}

bool CoalescedRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_ && event->type() == QEvent::Show && stale_)
        request();
    return false;
}

} // namespace corvane::ui
