#pragma once

#include "app/presentation/DashboardState.hpp"
#include "app/presentation/StatusItemPresentation.hpp"
#include "app/ui/NextChangeTimer.hpp"
#include "domain/core/ClockReading.hpp"
#include "kit/ChangeSignal.hpp"

#include <QRect>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

// The application's icon in the system tray. The icon, its tool tip and the first row of its menu
// tell the dashboard's state ("Ready", "Automation off", "Needs attention", …), taken from the
// dashboard's presentation of the same moment, and a countdown's seconds are drawn in the icon;
// the menu also names what needs attention and the next scheduled resume, and offers Open
// Dashboard, Settings…, Pause or Resume, and Quit.
//
// Main thread only. It follows the runtime's and the continuation coordinator's published values
// and redraws when one changes, and when a countdown's seconds turn to the next; while it is
// shown the coordinator keeps them current for it also with the dashboard closed. On a desktop
// without a tray it still exists and keeps its icon and menu up to date; nothing shows them.
class StatusItemController {
public:
    // What the menu's dashboard entries do.
    struct Dashboard {
        std::function<void()> open;         // shows the dashboard
        std::function<void()> openSettings; // shows the dashboard on its General page
    };

    // Without both of the dashboard's actions, "Open Dashboard" and "Settings…" are disabled.
    StatusItemController(boost::asio::any_io_executor main, std::shared_ptr<AppRuntime> runtime,
                         std::shared_ptr<const Clock> clock, Dashboard dashboard = {});
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // Recomputes the icon and its tool tip, and sets the timer for the countdown's next second.
    void update();
    // Builds the menu afresh; runs each time the menu is about to open.
    void rebuildMenu();

    // The menu's actions.
    void openDashboard();
    void openSettings();
    void togglePause();
    // Asks the application to terminate; the delegate turns that into an orderly shutdown.
    void quit();

    // Where the tray's icon and, while it is open, its menu are on the screen (what the countdown
    // panel keeps clear of); told when the menu opens or closes.
    std::vector<QRect> occupiedArea() const;
    ChangeSignal& occupiedAreaChanged() { return occupiedAreaChanged_; }

    QSystemTrayIcon& statusItem() { return *statusItem_; }
    QMenu& menu() { return *menu_; }
    // What the icon shows now: the dashboard's state, and the seconds drawn in it.
    std::optional<DashboardState> icon() const { return icon_; }
    const std::string& title() const { return title_; }
    bool timerRunning() const { return timer_.active(); }
    // How long the timer waits for the countdown's next second; none while it sleeps.
    std::optional<std::chrono::milliseconds> clockDelay() const { return timer_.delay(); }

private:
    class MenuWatch;

    StatusItemState state(const ClockReading& now) const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<const Clock> clock_;
    Dashboard dashboard_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    NextChangeTimer timer_;
    std::unique_ptr<MenuWatch> menuWatch_;
    ChangeSignal occupiedAreaChanged_;
    std::optional<DashboardState> icon_;
    std::string title_;
    std::string toolTip_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
