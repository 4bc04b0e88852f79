#include "app/ui/StatusItemController.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/DashboardObservation.hpp"
#include "app/ui/StatusIconImage.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/ClockReading.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane::ui {

namespace asio = boost::asio;

// Tells the controller when its menu has been put on screen or taken off it, with its place
// known by then.
class StatusItemController::MenuWatch final : public QObject {
public:
    explicit MenuWatch(ChangeSignal& changed)
        : changed_(changed) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            changed_.notify();
        return QObject::eventFilter(watched, event);
    }

private:
    ChangeSignal& changed_;
};

namespace {

// The menu's text rows are disabled items, since there is nothing to choose in them, and styles
// draw disabled items faded far below what reads. They take the secondary text colour instead,
// in the shade that reads at 4.5:1 on the menu's backgrounds, from the palette of the moment so
// that a change of theme shows at the next opening.
QPalette readableTextRows(const QMenu& menu) {
    QPalette palette = QApplication::palette(&menu);
    palette.setCurrentColorGroup(QPalette::Active);
    const QColor text = DesignColors::readableOn(
        DesignColors::secondaryLabel(palette),
        {DesignColors::background(palette), DesignColors::secondaryBackground(palette)});
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, text);
    return palette;
}

// The key with the platform's command modifier.
QKeySequence shortcut(const std::string& keyEquivalent) {
    return QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(keyEquivalent).toUpper());
}

} // namespace

StatusItemController::StatusItemController(asio::any_io_executor main, std::shared_ptr<AppRuntime> runtime,
                                           std::shared_ptr<const Clock> clock, Dashboard dashboard)
    : main_(std::move(main))
    , runtime_(std::move(runtime))
    , clock_(std::move(clock))
    , dashboard_(std::move(dashboard))
    , menu_(std::make_unique<QMenu>())
    , statusItem_(std::make_unique<QSystemTrayIcon>())
    , timer_([this] { update(); })
    , menuWatch_(std::make_unique<MenuWatch>(occupiedAreaChanged_)) {
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] { rebuildMenu(); });
    menu_->installEventFilter(menuWatch_.get());
    statusItem_->setContextMenu(menu_.get());
    // A click on the icon opens the menu, as the context click does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, menu_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             menu_->popup(QCursor::pos());
                     });
    // The icon asks for attention from what the dashboard shows, so it follows all that the
    // dashboard reads.
    observations_ = observeDashboard(*runtime_, [this] { update(); });
    update();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        statusItem_->show();
        // The icon and its menu show the worker's state: the coordinator keeps it current.
        if (const auto& continuation = runtime_->continuation())
            continuation->setWatched(ContinuationCoordinator::Watcher::tray, true);
    }
}

StatusItemController::~StatusItemController() {
    if (const auto& continuation = runtime_->continuation(); continuation && statusItem_->isVisible())
        continuation->setWatched(ContinuationCoordinator::Watcher::tray, false);
}

StatusItemState StatusItemController::state(const ClockReading& now) const {
    const auto& approvals = *runtime_->approvals();
    const DashboardPresentation dashboard = runtime_->dashboardPresentation(now.date);
    StatusItemState state{
        .dashboard = dashboard.state,
        .paused = runtime_->isPaused().get(),
        .stopping = runtime_->stopping().get(),
        .countingPrompts = approvals.countingPrompts(),
        .attention = statusAttention(dashboard),
        .dashboardAvailable = dashboard_.open && dashboard_.openSettings,
    };
    if (const auto& continuation = runtime_->continuation())
        state.nextResume = continuation->summary().nextResume();
    return state;
}

void StatusItemController::update() {
    // One reading of the clock for the dashboard's state and the seconds left.
    const ClockReading now = ClockReading::of(*clock_);
    const StatusItemState current = state(now);
    std::string title = statusTitle(current, now);
    if (current.dashboard != icon_ || title != title_) {
        statusItem_->setIcon(statusIconImage(current.dashboard, title));
        icon_ = current.dashboard;
        title_ = std::move(title);
    }
    // The tray tells the desktop of each new tooltip: only a changed one is set.
    if (std::string toolTip = trayToolTip(current, now); toolTip != toolTip_) {
        statusItem_->setToolTip(QString::fromStdString(toolTip));
        toolTip_ = std::move(toolTip);
    }
    const std::optional<ClockReading> next = nextStatusChange(current, now);
    timer_.wakeAt(next ? std::optional(next->date) : std::nullopt, now.date);
}

std::vector<QRect> StatusItemController::occupiedArea() const {
    std::vector<QRect> occupied;
    if (statusItem_->isVisible() && statusItem_->geometry().isValid())
        occupied.push_back(statusItem_->geometry());
    if (menu_->isVisible())
        occupied.push_back(menu_->geometry());
    return occupied;
}

void StatusItemController::rebuildMenu() {
    menu_->clear();
    menu_->setPalette(readableTextRows(*menu_));
    for (const StatusMenuRow& row :
         statusMenu(state(ClockReading::of(*clock_)), [](Date date) { return shownTime(date); })) {
        if (row.kind == StatusMenuRow::Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        // A menu reads "&" as the mark of the key that chooses an item; doubled, it shows as itself,
        // so a command's "a && b" reads as it runs.
        QAction* item =
            menu_->addAction(QString::fromStdString(row.title).replace(u'&', QStringLiteral("&&")));
        item->setEnabled(row.enabled);
        if (!row.keyEquivalent.empty())
            item->setShortcut(shortcut(row.keyEquivalent));
        if (!row.action)
            continue;
        QObject::connect(item, &QAction::triggered, menu_.get(), [this, action = *row.action] {
            switch (action) {
            case StatusMenuAction::openDashboard:
                openDashboard();
                break;
            case StatusMenuAction::openSettings:
                openSettings();
                break;
            case StatusMenuAction::togglePause:
                togglePause();
                break;
            case StatusMenuAction::quit:
                quit();
                break;
            }
        });
    }
}

void StatusItemController::openDashboard() {
    if (dashboard_.open)
        dashboard_.open();
}

void StatusItemController::openSettings() {
    if (dashboard_.openSettings)
        dashboard_.openSettings();
}

void StatusItemController::togglePause() {
    asio::co_spawn(
        main_, [runtime = runtime_] { return runtime->togglePause(); }, asio::detached);
}

void StatusItemController::quit() {
    QCoreApplication::quit();
}

} // namespace corvane::ui
