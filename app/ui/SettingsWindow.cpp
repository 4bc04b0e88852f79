/*
 * Builds the dashboard's content and keeps its header, sidebar and page stack in step with a route
 * held in the navigation. The constructor lays out the widgets, fills the stack in the order of
 * pageRoutes and then subscribes to signals. From then on a route request goes to the navigation,
 * whose signal comes back through routeChanged to showRoute, which updates the stack, the Back
 * button and the sidebar row. Runtime changes take another path, through headerChanges_ to
 * updateHeader. The hosted add-task review is followed by a connection that flowChanged renews,
 * and its completion leaves that route.
 */
#include "app/ui/SettingsWindow.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/TaskApprovalFlow.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/ActivityHistoryView.hpp"
#include "app/ui/DashboardObservation.hpp"
#include "app/ui/OverviewView.hpp"
#include "app/ui/SettingsSlotPages.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "app/ui/kit/TabOrder.hpp"
#include "domain/core/Clock.hpp"

#include <QApplication>
#include <QKeySequence>
#include <QResizeEvent>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>

namespace corvane::ui {

namespace asio = boost::asio;

namespace {

constexpr int headerSpacing = 12;
constexpr int headerPadding = 16;
constexpr int sidebarMinimumWidth = 170;
constexpr int sidebarIdealWidth = 190;
constexpr int sidebarMaximumWidth = 210;
// These measure the whole widget, sidebar included, not the page alone: at 780 wide with the
// sidebar at 190, the page starts with 590. SettingsWindowController has the same 780 and 560 as
// its minimum content size, so change them together.
constexpr int pageMinimumWidth = 780;
constexpr int pageMinimumHeight = 560;
constexpr int buttonSymbolSize = 16;

// These are the entries of pageRoutes that setPage lets be replaced; the other two, overview and
// activity, are built by the constructor itself.
bool isSettingsSlot(DashboardRoute route) {
    return route == DashboardRoute::automation || route == DashboardRoute::accounts ||
           route == DashboardRoute::settings || route == DashboardRoute::advanced;
}

// Loads the task history; its failure is not the window's to show.
asio::awaitable<void> loadTaskHistory(std::shared_ptr<ContinuationCoordinator> continuation) {
    // The coroutine is spawned detached, so no caller is left to receive an exception; it ends
    // here.
    try {
        co_await continuation->loadTaskHistory();
    } catch (const std::exception&) {
    }
}

// The runtime is taken by value so that the coroutine's own frame keeps it alive until the toggle
// ends, even if the window has closed by then.
asio::awaitable<void> togglePause(std::shared_ptr<AppRuntime> runtime) {
    co_await runtime->togglePause();
}

} // namespace

// The members initialised from the runtime and the clock rely on both being declared before them.
// What has been moved out of the context must be reached through the members from here on; its
// pace and settingsPages are not moved and are still read below.
SettingsWindow::SettingsWindow(Context context, QWidget* parent)
    : QWidget(parent)
    , main_(std::move(context.main))
    , runtime_(std::move(context.runtime))
    , navigation_(context.navigation)
    , clock_(std::move(context.clock))
    , dialogs_(std::move(context.dialogs))
    , shownRoute_(navigation_.route().get())
    , badge_(runtime_->dashboardPresentation(clock_->now()).state)
    , headerChanges_(
          header_, [this] { updateHeader(); }, context.pace) {
    setMinimumSize(pageMinimumWidth, pageMinimumHeight);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(0);

    // The header bar.
    headerLayout_.setContentsMargins(headerPadding, headerPadding, headerPadding, headerPadding);
    headerLayout_.setSpacing(headerSpacing);
    backButton_.setText(QStringLiteral("Back"));
    backButton_.setIcon(QIcon(systemSymbol("chevron.left", buttonSymbolSize,
                                           palette().color(QPalette::ButtonText), devicePixelRatioF())));
    title_.setText(QStringLiteral("Corvane"));
    title_.setFont(DesignFonts::headline(title_.font()));
    title_.setAccessibleDescription(QStringLiteral("heading"));
    badge_.setObjectName(QStringLiteral("dashboard.status"));
    pauseButton_.setObjectName(QStringLiteral("dashboard.pause"));
    settingsButton_.setIcon(QIcon(systemSymbol("gearshape", buttonSymbolSize,
                                               palette().color(QPalette::ButtonText), devicePixelRatioF())));
    settingsButton_.setToolTip(QStringLiteral("Settings"));
    settingsButton_.setAccessibleName(QStringLiteral("Settings"));
    headerLayout_.addWidget(&backButton_);
    headerLayout_.addWidget(&title_);
    headerLayout_.addStretch(1);
    headerLayout_.addSpacing(8);
    headerLayout_.addWidget(&badge_);
    headerLayout_.addWidget(&pauseButton_);
    headerLayout_.addWidget(&settingsButton_);
    divider_.setFrameShape(QFrame::HLine);
    divider_.setFrameShadow(QFrame::Plain);

    // The sidebar: "Features" and "App", neither collapsible.
    sidebar_.setObjectName(QStringLiteral("app.sidebar"));
    sidebar_.setHeaderHidden(true);
    sidebar_.setRootIsDecorated(false);
    sidebar_.setItemsExpandable(false);
    sidebar_.setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_.setMinimumWidth(sidebarMinimumWidth);
    sidebar_.setMaximumWidth(sidebarMaximumWidth);
    const std::array<std::pair<QString, std::array<DashboardRoute, 3>>, 2> sections{{
        {QStringLiteral("Features"),
         {DashboardRoute::overview, DashboardRoute::automation, DashboardRoute::activity}},
        {QStringLiteral("App"),
         {DashboardRoute::accounts, DashboardRoute::settings, DashboardRoute::advanced}},
    }};
    for (const auto& [heading, routes] : sections) {
        QTreeWidgetItem* section = nullptr;
        {
            auto item = std::make_unique<QTreeWidgetItem>(QStringList{heading});
            // A heading is no page: it is never selected, and the sidebar keeps it from being
            // the current row.
            item->setFlags(Qt::ItemIsEnabled);
            QFont font = item->font(0);
            font.setWeight(QFont::DemiBold);
            item->setFont(0, font);
            section = item.get();
            sidebar_.addTopLevelItem(item.release()); // the tree owns its items
        }
        for (const DashboardRoute route : routes) {
            auto row = std::make_unique<QTreeWidgetItem>(QStringList{qText(sidebarTitle(route))});
            // The row carries its route as the raw value: showRoute compares it to find the row to
            // select, and the handler of currentItemChanged turns it back into a route. Row order
            // therefore need not match the stack's.
            row->setData(0, Qt::UserRole, qText(rawValue(route)));
            row->setIcon(0, QIcon(systemSymbol(sidebarSymbol(route), buttonSymbolSize,
                                               palette().color(QPalette::WindowText), devicePixelRatioF())));
            section->addChild(row.release());
        }
    }
    // The user cannot expand the sections, so they are opened here, once they have their rows.
    sidebar_.expandAll();

    // The page stack: every page built now and kept; empty settings slots until pages fill them.
    const PageFactory settingsPages = context.settingsPages ? context.settingsPages : makeSettingsSlotPage;
    // The index in pageRoutes is also the index in pages_, emptySlots_ and the stack, so the
    // widgets must be added in exactly this order.
    for (std::size_t index = 0; index < pageRoutes.size(); ++index) {
        const DashboardRoute route = pageRoutes[index];
        if (route == DashboardRoute::overview) {
            auto overview = std::make_unique<OverviewView>(
                runtime_, clock_, [this](DashboardRoute to) { navigate(to); },
                [this](SetupSection section) { showSetup(section); }, context.pace);
            // A plain pointer for typed access; pages_ owns the view. It stays valid because
            // setPage refuses this route.
            overview_ = overview.get();
            pages_[index] = std::move(overview);
        } else if (route == DashboardRoute::activity) {
            auto activity = std::make_unique<ActivityHistoryView>(runtime_, dialogs_, context.pace);
            activity_ = activity.get();
            pages_[index] = std::move(activity);
        }
        // The stack becomes the widget's parent, but pages_ and emptySlots_ keep ownership. Both
        // are declared after stack_ and so are destroyed before it, which keeps the stack from
        // deleting their widgets a second time.
        stack_.addWidget(pages_[index] ? pages_[index].get() : &emptySlots_[index]);
    }
    // Added last, this lands at index 6, the value slotIndex returns for a route outside
    // pageRoutes.
    stack_.addWidget(&nothing_);
    // The settings pages come only after the stack is complete, because setPage calls showRoute,
    // which touches the widget at each of the six indexes. The factory gets a window whose
    // overview and activity page exist, but whose signals are not yet connected.
    for (const DashboardRoute route : pageRoutes) {
        if (isSettingsSlot(route))
            setPage(route, settingsPages(route, *this));
    }

    split_.setOrientation(Qt::Horizontal);
    split_.setChildrenCollapsible(false);
    split_.addWidget(&sidebar_);
    split_.addWidget(&stack_);
    split_.setStretchFactor(0, 0);
    split_.setStretchFactor(1, 1);
    split_.setSizes({sidebarIdealWidth, pageMinimumWidth - sidebarIdealWidth});

    layout_.addWidget(&header_);
    layout_.addWidget(&divider_);
    layout_.addWidget(&split_, 1);

    // Ctrl+, belongs to the menu bar's Settings…, which shows the same page.
    const std::array<std::pair<QShortcut*, QAbstractButton*>, 2> keys{
        {{&backKey_, &backButton_}, {&pauseKey_, &pauseButton_}}};
    backKey_.setKey(QKeySequence(QStringLiteral("Ctrl+[")));
    pauseKey_.setKey(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    for (const auto& [key, button] : keys) {
        // Going through click() gives the key the same handler as the mouse. The visibility check
        // matters for Back, which showRoute hides outside the add-task page: Ctrl+[ does nothing
        // there.
        QObject::connect(key, &QShortcut::activated, this, [button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }
    QObject::connect(&backButton_, &QPushButton::clicked, this, [this] { back(); });
    // The button's text is not changed here; it follows once the runtime reports the change and
    // updateHeader runs.
    QObject::connect(&pauseButton_, &QPushButton::clicked, this,
                     [this] { asio::co_spawn(main_, togglePause(runtime_), asio::detached); });
    QObject::connect(&settingsButton_, &QToolButton::clicked, this,
                     [this] { navigate(DashboardRoute::settings); });
    // This also fires when showRoute moves the current row itself. The flag stops that from being
    // taken for a user's choice and sent to the navigation again.
    QObject::connect(&sidebar_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (syncingSidebar_ || current == nullptr)
            return;
        if (const auto route = dashboardRoute(current->data(0, Qt::UserRole).toString().toStdString()))
            navigate(*route);
    });
    observations_ = observeDashboard(*runtime_, [this] { headerChanges_.request(); });
    observations_.push_back(navigation_.route().changed().connect([this] { routeChanged(); }));
    observations_.push_back(navigation_.flow().changed().connect([this] { flowChanged(); }));
    // The navigation may already hold a route and a review from an earlier window, so the present
    // state is applied once by hand.
    flowChanged();
    showRoute();
    updateHeader();
}

SettingsWindow::~SettingsWindow() = default;

// The total width is kept: sizes of 190 and 530 become 170 and 550. A sidebar already at its
// minimum is left alone, and nothing here widens it again when the window grows.
void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Narrower than its minimum, to fit a small screen, the window gives the page what the
    // sidebar can spare.
    const QList<int> sizes = split_.sizes();
    if (width() < pageMinimumWidth && sizes.size() == 2 && sizes[0] > sidebarMinimumWidth)
        split_.setSizes({sidebarMinimumWidth, sizes[0] + sizes[1] - sidebarMinimumWidth});
}

// Like the three operations below, this only tells the navigation; the window itself changes when
// the navigation's signal reaches routeChanged.
void SettingsWindow::navigate(DashboardRoute route) {
    navigation_.navigate(route);
}

void SettingsWindow::back() {
    navigation_.back();
}

void SettingsWindow::finishAddTask() {
    navigation_.finishAddTask();
}

void SettingsWindow::showSetup(SetupSection section) {
    navigation_.showSetup(section);
}

// DashboardWindow calls this with true when it is shown and false when it is hidden. The runtime
// may have no continuation, and then only the overview is told.
void SettingsWindow::setTicking(bool ticking) {
    overview_->setTicking(ticking);
    // The continuation state is polled only while a window shows it.
    if (const std::shared_ptr<ContinuationCoordinator>& continuation = runtime_->continuation())
        continuation->setWatched(ContinuationCoordinator::Watcher::window, ticking);
}

// A route without a page, such as tasks, gives 6, one past the last slot. showRoute uses that as
// the index of nothing_, while page and setPage must check for it before indexing their arrays.
std::size_t SettingsWindow::slotIndex(DashboardRoute route) const {
    for (std::size_t index = 0; index < pageRoutes.size(); ++index) {
        if (pageRoutes[index] == route)
            return index;
    }
    return pageRoutes.size();
}

QWidget* SettingsWindow::page(DashboardRoute route) const {
    const std::size_t index = slotIndex(route);
    return index < pageRoutes.size() ? pages_[index].get() : nullptr;
}

// A null page puts the empty slot back. Overview and activity are refused because overview_ and
// activity_ point into their pages; a page passed for them is destroyed on return.
void SettingsWindow::setPage(DashboardRoute route, std::unique_ptr<QWidget> page) {
    const std::size_t index = slotIndex(route);
    if (index >= pageRoutes.size() || route == DashboardRoute::overview || route == DashboardRoute::activity)
        return;
    QWidget* replaced = stack_.widget(static_cast<int>(index));
    // The old widget leaves the stack before the assignment below destroys it, if it was a page;
    // an empty slot is a member and survives. Inserting at the same index keeps the later slots in
    // place, and showRoute then restores the current page and the enabled states.
    stack_.removeWidget(replaced);
    pages_[index] = std::move(page);
    stack_.insertWidget(static_cast<int>(index), pages_[index] ? pages_[index].get() : &emptySlots_[index]);
    showRoute();
}

void SettingsWindow::routeChanged() {
    const DashboardRoute route = navigation_.route().get();
    if (route == shownRoute_)
        return;
    shownRoute_ = route;
    // A button of the page that led here (an overview card's Review) goes with its page: the
    // keyboard goes on at the page it led to, not at the header's first button, where the next
    // Space would pause everything. From the sidebar or the header it stays where it is.
    QWidget* focused = QApplication::focusWidget();
    // This has to be read before showRoute, which hides and disables the old page and so takes the
    // focus from it.
    const bool fromPage = focused != nullptr && stack_.isAncestorOf(focused);
    showRoute();
    if (fromPage) {
        if (QWidget* stop = firstTabStop(*stack_.currentWidget()))
            stop->setFocus(Qt::TabFocusReason);
    }
    const std::shared_ptr<ContinuationCoordinator>& continuation = runtime_->continuation();
    // Tasks needs both discovery and history, addTask only discovery, and activity only history.
    // The constructor calls showRoute directly, so these loads start on a change of route, not on
    // opening the window.
    const bool workQueuePage = route == DashboardRoute::tasks || route == DashboardRoute::addTask;
    if (workQueuePage && continuation)
        continuation->discover();
    if ((route == DashboardRoute::tasks || route == DashboardRoute::activity) && continuation)
        asio::co_spawn(main_, loadTaskHistory(continuation), asio::detached);
    // Every visit of the add-task page starts the review afresh: derived from the latest
    // snapshot, and unreviewed.
    if (route == DashboardRoute::addTask) {
        if (const auto& flow = navigation_.flow().get())
            flow->visit(continuation ? continuation->snapshot().get() : std::nullopt);
    }
}

// Drops the connection to the previous review first, so that it is gone even when no review is
// hosted now.
void SettingsWindow::flowChanged() {
    completedObservation_.disconnect();
    if (const auto& flow = navigation_.flow().get())
        completedObservation_ = flow->completedID.changed().connect([this] { completedChanged(); });
}

// The signal tells only that the ID changed, so it is checked for a value. The route is checked
// too: a review that completes after the user has moved to another page must not move them again.
void SettingsWindow::completedChanged() {
    const auto& flow = navigation_.flow().get();
    if (flow && flow->completedID.get() && navigation_.route().get() == DashboardRoute::addTask)
        finishAddTask();
}

void SettingsWindow::showRoute() {
    const DashboardRoute route = navigation_.route().get();
    const std::size_t current = slotIndex(route);
    // For a route without a page this shows nothing_, and the loop below then disables all six
    // pages.
    stack_.setCurrentIndex(static_cast<int>(current));
    // Only the current page can be operated or focused; the others stay built but hidden.
    for (std::size_t index = 0; index < pageRoutes.size(); ++index)
        stack_.widget(static_cast<int>(index))->setEnabled(index == current);
    backButton_.setVisible(route == DashboardRoute::addTask);

    // The sidebar shows the route; tasks and addTask have no row, so nothing is selected then.
    syncingSidebar_ = true;
    QTreeWidgetItem* selected = nullptr;
    for (int section = 0; section < sidebar_.topLevelItemCount(); ++section) {
        QTreeWidgetItem* heading = sidebar_.topLevelItem(section);
        for (int row = 0; row < heading->childCount(); ++row) {
            if (heading->child(row)->data(0, Qt::UserRole).toString() == qText(rawValue(route)))
                selected = heading->child(row);
        }
    }
    // The change signal is emitted inside this call, so syncingSidebar_ must stay set until the
    // selection is settled. With no matching row the current item becomes null, and the selection
    // is cleared separately.
    sidebar_.setCurrentItem(selected);
    if (selected == nullptr)
        sidebar_.clearSelection();
    syncingSidebar_ = false;
}

// The button names what a click will do, not the present state: a paused runtime shows Resume.
// While the runtime is stopping the button is disabled, which also silences Ctrl+Shift+P.
void SettingsWindow::updateHeader() {
    badge_.setState(runtime_->dashboardPresentation(clock_->now()).state);
    pauseButton_.setText(runtime_->isPaused().get() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pauseButton_.setEnabled(!runtime_->stopping().get());
}

} // namespace corvane::ui
