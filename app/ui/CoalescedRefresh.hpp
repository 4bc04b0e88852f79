#pragma once

#include "app/ui/RefreshPace.hpp"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvane::ui {

// The refresh of a widget that follows changes: it runs at most once per turn of the event loop,
// so that every change asked for before it runs is served by one call, however many arrived, and
// a burst of changes costs one rebuild, not one each. With a pace that has a gap, refreshes are at
// least the gap apart: a change that comes sooner after the last refresh waits for the rest of
// the gap, and the changes asked for meanwhile are served by one refresh at its end. Only such a
// change starts a wait: a refresh followed by no change leaves no timer behind, so an idle window
// does not wake for nothing. While the widget is hidden nothing runs; the refresh runs when it is
// shown again, if anything changed meanwhile. Requests made while the refresh runs ask for the
// gap's end (or the next turn without a gap). Main thread only; the widget outlives this object.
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
    using TimePoint = std::chrono::steady_clock::time_point;

    bool eventFilter(QObject* watched, QEvent* event) override;
    // How long a refresh asked for now waits for the gap after the last one to end; zero when
    // it may run at the next turn.
    std::chrono::milliseconds remainingGap() const;
    void waitForGap(std::chrono::milliseconds remaining);
    // Refreshes now if the widget is shown.
    void run();

    QWidget& widget_;
    std::function<void()> refresh_;
    RefreshPace pace_;
    QTimer gapTimer_;
    // Lives as long as this object: a wait the pace started ends nothing once it is gone.
    std::shared_ptr<CoalescedRefresh*> self_;
    std::optional<TimePoint> lastRefresh_;
    bool queued_ = false; // a refresh is asked for, at the next turn or at the gap's end
    bool stale_ = false;  // a change arrived while the widget was hidden
};

} // namespace corvane::ui
