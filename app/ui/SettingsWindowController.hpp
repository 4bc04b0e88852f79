#pragma once

#include "app/DashboardNavigation.hpp"
#include "app/ui/ApplicationPresentationCoordinator.hpp"
#include "app/ui/DashboardMenuBar.hpp"
#include "app/ui/SettingsWindow.hpp"

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane {
class AppRuntime;
class Clock;
class SaveFailureTracker;
namespace platform {
class UserDefaults;
}
} // namespace corvane

namespace corvane::ui {

// The dashboard window: its menu bar, the root view and below it the save-failure notice of the
// runtime's tracker. The root view keeps its own minimum; a window made smaller than that, to fit
// a small screen, lowers the root view's minimum to its own, and each page scrolls inside. The
// area around the root view scrolls only while the notice takes room from it. It tells its controller when it
// closes and runs the overview's timer while it is shown.
class DashboardWindow final : public QWidget {
public:
    DashboardWindow(SettingsWindow::Context context, SaveFailureTracker& saveFailures,
                    DashboardMenuBar::Commands commands, std::function<void(DashboardWindow&)> closed);

    SettingsWindow& content() { return content_; }
    DashboardMenuBar& menuBar() { return menuBar_; }
    // The scrolling area around the root view.
    QScrollArea& contentScroller() { return scroller_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<void(DashboardWindow&)> closed_;
    QVBoxLayout layout_{this};
    DashboardMenuBar menuBar_;
    QScrollArea scroller_;
    SettingsWindow content_; // shown in scroller_, and gone before it
};

// Owns the dashboard, the application's only ordinary window, and the navigation behind it. The
// window is made on demand and dropped when it closes; the navigation lives as long as the
// controller, so a reopened window returns to its page and history with fresh page state. The
// window's size is kept in the user defaults under frameAutosaveName, and each new window is
// centred in the screen's available area: on a screen too small for its size or even its
// minimum, both shrink to the area less the desktop's frame (its title bar included), so that no
// part of the window opens out of reach, and the content scrolls. Main thread only; one per
// process.
class SettingsWindowController {
public:
    static constexpr std::string_view frameAutosaveName = "CorvaneSidebarWindow";
    static constexpr int contentWidth = 880;
    static constexpr int contentHeight = 640;
    static constexpr int minimumContentWidth = 780;
    static constexpr int minimumContentHeight = 560;

    struct Options {
        boost::asio::any_io_executor main;
        std::shared_ptr<AppRuntime> runtime;
        ApplicationPresentationCoordinator& presentation;
        std::shared_ptr<const Clock> clock;
        // Where the window's size is kept; none keeps nothing.
        std::shared_ptr<platform::UserDefaults> defaults;
        DashboardDialogs dialogs = DashboardDialogs::standard();
        SettingsWindow::PageFactory settingsPages{};
        // How often the dashboard follows changes; by default at every turn of the event loop.
        RefreshPace pace{};
        // What the menu bar's Quit Corvane does; none disables it.
        std::function<void()> quit{};
        // The area a new window is placed in (the primary screen less panels and docks); when it
        // gives none, the window is neither fitted nor moved. The primary screen's when absent.
        std::function<std::optional<QRect>()> availableArea{};
    };

    explicit SettingsWindowController(Options options);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Shows the dashboard, making the window when there is none, and brings it to the front.
    void show();
    // Shows the dashboard on the General page.
    void showSettings();
    // The window closed: it no longer counts for the activation policy and is dropped.
    void windowWillClose(DashboardWindow& window);

    DashboardNavigation& navigation() { return navigation_; }
    // The window while it exists.
    DashboardWindow* window() const { return window_.get(); }
    // Where the shown window has its controls, in screen coordinates: the title bar the desktop
    // draws, the menu bar and the header with Pause, across the window's width; none while no
    // window is shown. Floating panels keep clear of it where the screen leaves room.
    std::optional<QRect> controlsArea() const;

private:
    // The window's size kept in the user defaults, if any.
    std::optional<QSize> savedSize() const;
    void saveSize(const QSize& size);

    Options options_;
    DashboardNavigation navigation_;
    QMargins frame_{}; // the desktop's frame around the last window, once one has closed
    std::unique_ptr<DashboardWindow> window_;
};

} // namespace corvane::ui
