#pragma once

#include "app/ui/RefreshPace.hpp"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;

namespace corvane::ui {

// The refresh of a widget that follows changes: it runs at most once per turn of the event loop,
// so that every change asked for before it runs is served by one call, however many arrived, and
// a burst of changes costs one rebuild, not one each. With a pace that has a gap, a refresh is
// followed by the gap, and the changes asked for during it are served by one refresh at its end.
// While the widget is hidden nothing runs; the refresh runs when it is shown again, if anything
// changed meanwhile. Requests made while the refresh runs ask for the next turn (or the gap's
// end). Main thread only; the widget outlives this object.
class CoalescedRefresh : private QObject {
public:
    CoalescedRefresh(QWidget& widget, std::function<void()> refresh, RefreshPace pace = {});
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;
    ~CoalescedRefresh() override;

    // Something the widget shows changed: asks for the refresh at the next turn of the event loop,
    // or at the end of the gap after the last refresh, unless it is asked for already.
    void request();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Refreshes now if the widget is shown, then starts the gap.
    void run();
    void startGap();
    void gapEnded();

    QWidget& widget_;
    std::function<void()> refresh_;
    RefreshPace pace_;
    QTimer gapTimer_;
    // Lives as long as this object: a wait the pace started ends nothing once it is gone.
    std::shared_ptr<CoalescedRefresh*> self_;
    bool queued_ = false;  // a refresh is queued for the next turn
    bool inGap_ = false;   // a refresh ran and its gap has not ended
    bool pending_ = false; // a change arrived during the gap
    bool stale_ = false;   // a change arrived while the widget was hidden
};

} // namespace corvane::ui
