#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace corvane::ui {

// The refresh of a widget that follows changes: it runs at most once per turn of the event loop,
// so that every change asked for before it runs is served by one call, however many arrived, and
// a burst of changes costs one rebuild, not one each. While the widget is hidden nothing runs;
// the refresh runs when it is shown again, if anything changed meanwhile. Requests made while the
// refresh runs ask for the next turn. Main thread only; the widget outlives this object.
class CoalescedRefresh : private QObject {
public:
    CoalescedRefresh(QWidget& widget, std::function<void()> refresh);
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    // Something the widget shows changed: asks for the refresh at the next turn of the event loop,
    // unless it is asked for already.
    void request();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& widget_;
    std::function<void()> refresh_;
    bool queued_ = false; // a refresh is queued for the next turn
    bool stale_ = false;  // a change arrived while the widget was hidden
};

} // namespace corvane::ui
