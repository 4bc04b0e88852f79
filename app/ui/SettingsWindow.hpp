#pragma once

#include "app/DashboardNavigation.hpp"
#include "app/ui/CoalescedRefresh.hpp"
#include "app/ui/DashboardDialogs.hpp"
#include "app/ui/DashboardSidebar.hpp"
#include "app/ui/DashboardStateBadge.hpp"
#include "app/ui/kit/TabOrder.hpp"
#include "kit/ChangeSignal.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

class ActivityHistoryView;
class OverviewView;

// The content of the dashboard window: a header bar (title, overall state, Pause or Resume, and
// Settings, whose Ctrl+, is the window's menu bar's), a sidebar of the six pages in two sections,
// and a stack of those pages, all built together and kept built; only the current route's page is
// visible, enabled and in the accessibility tree, so each keeps its own state while hidden. The
// header follows the runtime's changes at the window's pace, while the window is shown. Route and
// history live in the navigation, which outlives the window. Main thread only.
class SettingsWindow final : public QWidget {
public:
    // What a page of a settings slot is made from; none leaves the slot empty.
    using PageFactory = std::function<std::unique_ptr<QWidget>(DashboardRoute, SettingsWindow&)>;

    struct Context {
        boost::asio::any_io_executor main;
        std::shared_ptr<AppRuntime> runtime;
        DashboardNavigation& navigation;
        std::shared_ptr<const Clock> clock;
        DashboardDialogs dialogs;
        // Builds the Automation, Accounts, General and Advanced pages; by default
        // makeSettingsSlotPage.
        PageFactory settingsPages;
        // How often the overview and the activity page follow changes.
        RefreshPace pace{};
    };

    // The routes of the page stack, in its order.
    static constexpr std::array<DashboardRoute, 6> pageRoutes{
        DashboardRoute::overview, DashboardRoute::automation, DashboardRoute::activity,
        DashboardRoute::accounts, DashboardRoute::settings,   DashboardRoute::advanced};

    explicit SettingsWindow(Context context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The route operations (see DashboardNavigation); the window follows the navigation.
    void navigate(DashboardRoute route);
    void back();
    void finishAddTask();
    void showSetup(SetupSection section);

    // Runs the overview's clock while the window is shown.
    void setTicking(bool ticking);

    const std::shared_ptr<AppRuntime>& runtime() const { return runtime_; }
    DashboardNavigation& navigation() { return navigation_; }
    const boost::asio::any_io_executor& mainExecutor() const { return main_; }
    const std::shared_ptr<const Clock>& clock() const { return clock_; }
    const DashboardDialogs& dialogs() const { return dialogs_; }

    // The page of the route; none for a route without a page, or an empty settings slot.
    QWidget* page(DashboardRoute route) const;
    // Puts the page into the route's slot in place of the one there.
    void setPage(DashboardRoute route, std::unique_ptr<QWidget> page);
    OverviewView& overview() { return *overview_; }
    ActivityHistoryView& activity() { return *activity_; }

    // The header and the sidebar, for tests.
    DashboardStateBadge& statusBadge() { return badge_; }
    QPushButton& pauseButton() { return pauseButton_; }
    // The bar above the sidebar and the page: the title, the state, Pause and Settings.
    const QWidget& headerBar() const { return header_; }
    QToolButton& settingsButton() { return settingsButton_; }
    QPushButton& backButton() { return backButton_; }
    QTreeWidget& sidebar() { return sidebar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the current route's page and selects its sidebar row.
    void showRoute();
    // Loads what the newly shown page needs.
    void routeChanged();
    // Follows the submission of the review now hosted.
    void flowChanged();
    // A submitted review leaves the add-task page.
    void completedChanged();
    void updateHeader();
    std::size_t slotIndex(DashboardRoute route) const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<AppRuntime> runtime_;
    DashboardNavigation& navigation_;
    std::shared_ptr<const Clock> clock_;
    DashboardDialogs dialogs_;
    DashboardRoute shownRoute_;

    QVBoxLayout layout_{this};
    QWidget header_;
    QHBoxLayout headerLayout_{&header_};
    QPushButton backButton_;
    QLabel title_;
    DashboardStateBadge badge_;
    QPushButton pauseButton_;
    QToolButton settingsButton_;
    QFrame divider_;
    QSplitter split_;
    DashboardSidebar sidebar_;
    QStackedWidget stack_;
    QWidget nothing_; // shown for routes without a page
    std::array<std::unique_ptr<QWidget>, pageRoutes.size()> pages_;
    std::array<QWidget, pageRoutes.size()> emptySlots_;
    OverviewView* overview_ = nullptr;
    ActivityHistoryView* activity_ = nullptr;
    // The header's keys click their buttons at once, and only while the button is enabled.
    QShortcut backKey_{this};
    QShortcut pauseKey_{this};
    bool syncingSidebar_ = false;
    CoalescedRefresh headerChanges_;
    // Tab goes from the header to the sidebar and down the page as they are shown.
    LaidOutTabOrder tabOrder_{*this};
    std::vector<ChangeSignal::Connection> observations_;
    ChangeSignal::Connection completedObservation_;
};

} // namespace corvane::ui
