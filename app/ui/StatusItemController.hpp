#pragma once

#include "app/presentation/StatusItemPresentation.hpp"
#include "kit/ChangeSignal.hpp"

#include <QRect>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

// The application's icon in the system tray. The icon tells whether automation is paused, a
// prompt counts down (with the seconds left drawn in it), something needs attention (a prompt
// source, the continuation monitor or the work queue) or all is well; its menu shows the running
// state and the next scheduled resume, and offers Open Dashboard, Settings…, Pause or Resume, and
// Quit.
//
// Main thread only. It follows the runtime's and the continuation coordinator's published values
// and redraws when one changes, and once a second while a countdown runs; while it is shown the
// coordinator keeps them current for it also with the dashboard closed. On a desktop without a
// tray it still exists and keeps its icon and menu up to date; nothing shows them.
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

    // Recomputes the icon, its tool tip and the one-second timer.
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
    // What the icon shows now.
    std::optional<StatusIcon> icon() const { return icon_; }
    const std::string& title() const { return title_; }
    bool timerRunning() const;

private:
    class MenuWatch;

    StatusItemState state() const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<const Clock> clock_;
    Dashboard dashboard_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<MenuWatch> menuWatch_;
    ChangeSignal occupiedAreaChanged_;
    std::optional<StatusIcon> icon_;
    std::string title_;
    std::string toolTip_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
