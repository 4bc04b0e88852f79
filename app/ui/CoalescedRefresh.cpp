#include "app/ui/CoalescedRefresh.hpp"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

namespace corvane::ui {

CoalescedRefresh::CoalescedRefresh(QWidget& widget, std::function<void()> refresh)
    : widget_(widget)
    , refresh_(std::move(refresh)) {
    widget_.installEventFilter(this);
}

void CoalescedRefresh::request() {
    if (queued_)
        return;
    queued_ = true;
    // Queued on this object, the call goes with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            queued_ = false;
            if (!widget_.isVisible()) {
                stale_ = true;
                return;
            }
            stale_ = false;
            refresh_();
        },
        Qt::QueuedConnection);
}

bool CoalescedRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_ && event->type() == QEvent::Show && stale_)
        request();
    return false;
}

} // namespace corvane::ui
