#include "app/ContinuationCoordinator.hpp"
#include "app/TaskApprovalFlow.hpp"
#include "app/ui/ActivityHistoryView.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "app/ui/OverviewView.hpp"
#include "app/ui/SettingsWindow.hpp"
#include "app/ui/SettingsWindowController.hpp"
#include "app/ui/WindowPlacement.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/kit/TabOrder.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/approval/LivePrompt.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationState.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/ActivityLog.hpp"
#include "tests/app/DashboardFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

namespace corvane::ui::settingsWindowTests {
namespace {

using testing::drain;

std::vector<std::string> texts(const std::vector<DashboardRoute>& routes) {
    std::vector<std::string> raw;
    for (const DashboardRoute route : routes)
        raw.emplace_back(rawValue(route));
    return raw;
}

// A message sent without its start confirmed: the overview asks to review it.
ContinuationAction startNotConfirmed() {
    ContinuationAction uncertain;
    uncertain.id = platform::randomUuid();
    uncertain.thread = ConversationRef::fromKey("thread-1");
    uncertain.state = ContinuationState::uncertain;
    uncertain.submittedAt = Date{1};
    return uncertain;
}

struct WindowFixture : testing::DashboardFixture {
    std::unique_ptr<ApplicationPresentationCoordinator> presentation;
    std::unique_ptr<SettingsWindowController> controller;
    QRect screen{0, 0, 1920, 1080}; // the area new windows are placed in

    void SetUp() override {
        startRuntime();
        presentation = std::make_unique<ApplicationPresentationCoordinator>(recordedPolicies());
        controller = std::make_unique<SettingsWindowController>(
            SettingsWindowController::Options{.main = io.get_executor(),
                                              .runtime = runtime,
                                              .presentation = *presentation,
                                              .clock = clock,
                                              .defaults = defaults,
                                              .dialogs = dialogs(),
                                              .availableArea = [this] { return screen; }});
    }

    SettingsWindow& shown() {
        controller->show();
        return controller->window()->content();
    }

    // Closes the window as the user does and lets Qt end it.
    void close() {
        controller->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The header follows the runtime's changes at the next turn of the event loop.
    static void turn() { QCoreApplication::sendPostedEvents(); }

    std::vector<std::string> history() { return texts(controller->navigation().history().get()); }
    DashboardRoute route() { return controller->navigation().route().get(); }

    // What the window asked of the continuation coordinator for its pages, since the last call.
    std::vector<std::string> pageLoads() {
        std::vector<std::string> loads;
        for (const std::string& call : trace) {
            if (call == "continuation.discover" || call == "continuation.loadTaskHistory")
                loads.push_back(call);
        }
        trace.clear();
        return loads;
    }
};

TEST_F(WindowFixture, ShowingTwiceMakesOneWindowAndClosingDropsItButNotTheNavigation) {
    controller->show();
    DashboardWindow* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Corvane");
    // The content below the menu bar has the standard size and minimum.
    const int menuBar = window->menuBar().sizeHint().height();
    EXPECT_GT(menuBar, 0);
    EXPECT_EQ(window->size(), QSize(880, 640 + menuBar));
    EXPECT_EQ(window->minimumSize(), QSize(780, 560 + menuBar));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->content().overview().ticking()); // the overview's clock runs while shown
    EXPECT_EQ(policies, (std::vector<std::string>{"regular", "activate"}));
    controller->show();
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(policies.size(), 2u); // the presentation is not told again

    window->content().navigate(DashboardRoute::activity);
    window->content().activity().searchField().setText("make");
    window->resize(900, 700);
    window->hide();
    EXPECT_FALSE(window->content().overview().ticking());
    window->show();
    close();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(policies.back(), "accessory");
    EXPECT_EQ(defaults->stringDictionary(SettingsWindowController::frameAutosaveName),
              (std::map<std::string, std::string>{{"height", "700"}, {"width", "900"}}));

    // A new window on the same page, with the page's own state fresh and the size kept.
    SettingsWindow& reopened = shown();
    EXPECT_EQ(route(), DashboardRoute::activity);
    EXPECT_EQ(reopened.activity().searchField().text().toStdString(), "");
    EXPECT_EQ(controller->window()->size(), QSize(900, 700));
    EXPECT_EQ(policies.back(), "activate");
    EXPECT_EQ(policies[policies.size() - 2], "regular");
}

// A screen of 1600 x 1000 at twice the scale, less a panel at the top, is smaller than the
// dashboard's minimum: the window and its content fit into it, menu bar and header in reach.
TEST_F(WindowFixture, AWindowWhoseMinimumExceedsTheScreenOpensInsideIt) {
    screen = QRect(0, 27, 800, 473);
    controller->show();
    DashboardWindow& window = *controller->window();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    EXPECT_LE(window.minimumHeight(), screen.height());
    EXPECT_LE(window.minimumWidth(), screen.width());
    EXPECT_EQ(window.frameGeometry().size(), screen.size()) << "all of the room the screen has";
    EXPECT_TRUE(screen.contains(window.menuBar().mapToGlobal(QPoint(0, 0))));
    const QWidget& pause = window.content().pauseButton();
    EXPECT_TRUE(screen.contains(QRect(pause.mapToGlobal(QPoint(0, 0)), pause.size())));
    testing::saveScreenshot(window, "dashboard-small-screen");

    // A size kept from a larger screen is fitted as well.
    close();
    defaults->setStringDictionary(SettingsWindowController::frameAutosaveName,
                                  {{"width", "1400"}, {"height", "900"}});
    controller->show();
    EXPECT_TRUE(screen.contains(controller->window()->frameGeometry()));
}

// The visible labels under the widget that show less than their text: wrapped ones lower than
// their text needs at their width, others narrower than their text.
std::vector<std::string> cutLabels(const QWidget& root) {
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const bool short_ = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                              : label->width() < label->minimumSizeHint().width();
        if (short_)
            cut.push_back(label->text().toStdString() + " (" + std::to_string(label->width()) + "x" +
                          std::to_string(label->height()) + ")");
    }
    return cut;
}

// The scroll bars of the orientation under the widget that can scroll, other than the sidebar's.
int scrollingBars(const QWidget& root, const QWidget& sidebar, Qt::Orientation orientation = Qt::Vertical) {
    int bars = 0;
    for (const QScrollBar* bar : root.findChildren<QScrollBar*>()) {
        if (bar->orientation() == orientation && bar->isVisibleTo(&root) && bar->maximum() > 0 &&
            !sidebar.isAncestorOf(bar))
            ++bars;
    }
    return bars;
}

// A screen of 1440 x 900 at twice the scale: 720 x 450 of the window's units, and one of
// 1024 x 768 at twice the scale: 512 x 384. The window and the frame the desktop may draw fit in
// it, title bar and header in reach. The content fits the window, and each page scrolls inside
// it: one scroll bar, never one inside another, and never sideways. Its cards and rows grow to
// hold their text. The pages show what a first hour brings: the worker's state (with General's
// keep-awake switch), a verified account whose billing is not yet confirmed (with its card's
// switch and buttons), and a long command counting down.
TEST_F(WindowFixture, OnSmallScreensAtTwiceTheScaleEachPageScrollsAloneAndShowsAllItsText) {
    AccountContext account = samples::account(1);
    account.name = "Personal";
    account.budget = AccountBudget{.includedOnlyConfirmed = false, .caps = {}};
    WorkerSnapshot snapshot;
    snapshot.routing = RoutingSnapshot{};
    snapshot.routing->accounts = {account};
    snapshot.routing->observations = {AccountObservation{
        .accountID = account.id,
        .allowance = samples::allowance(
            {samples::window("primary", 10), samples::window("weekly", 30, 10080)}, clock->now()),
        .capability = {true, "Ready"},
        .observedAt = clock->now()}};
    continuation->publish(snapshot);
    showPrompts({counting("p1", 30,
                          "Bash: for f in /home/user/projects/importer/fixtures/*.txt; do cp \"$f\" "
                          "/tmp/importer-backup/; done")});
    for (const QRect area : {QRect(0, 0, 720, 450), QRect(0, 0, 512, 384)}) {
        SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
        screen = area;
        SettingsWindow& content = shown();
        DashboardWindow& window = *controller->window();
        EXPECT_TRUE(screen.contains(window.frameGeometry()));
        for (const DashboardRoute page :
             {DashboardRoute::overview, DashboardRoute::automation, DashboardRoute::activity,
              DashboardRoute::accounts, DashboardRoute::settings, DashboardRoute::advanced}) {
            SCOPED_TRACE(rawValue(page));
            content.navigate(page);
            // Every group open, nested ones too: the widest headings are inside them.
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (auto* group = dynamic_cast<CollapsibleGroup*>(widget))
                    group->setExpanded(true);
            }
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
            // Each nested group opened settles one level a turn: every size is final at once.
            settleLayouts(window);
            QCoreApplication::processEvents();
            EXPECT_EQ(window.contentScroller().verticalScrollBar()->maximum(), 0) << "the window scrolls";
            EXPECT_EQ(window.contentScroller().horizontalScrollBar()->maximum(), 0);
            EXPECT_LE(scrollingBars(window, content.sidebar()), 1) << "nested scroll bars";
            EXPECT_EQ(scrollingBars(window, content.sidebar(), Qt::Horizontal), 0) << "the page is too wide";
            EXPECT_EQ(cutLabels(window), std::vector<std::string>{});
        }
        // A narrow card puts its button below its text, which keeps the card's width.
        const auto& issues = content.overview().contentView().issues();
        ASSERT_FALSE(issues.empty());
        EXPECT_EQ(issues.front()->row.actionBelow(), area.width() < 600);
        testing::saveScreenshot(window, "dashboard-small-screen-" + std::to_string(area.width()));
        close();
    }
}

// The dashboard's controls area covers its frame's top edge (the title bar), the menu bar and the
// header's buttons across the window's width: a countdown panel placed clear of it, with room
// below, covers none of them. Without a shown window there is nothing to keep clear.
TEST_F(WindowFixture, TheCountdownPanelIsPlacedClearOfTheDashboardsControls) {
    EXPECT_EQ(controller->controlsArea(), std::nullopt);
    screen = QRect(0, 0, 1024, 768);
    SettingsWindow& window = shown();
    QCoreApplication::processEvents();
    const auto area = controller->controlsArea();
    ASSERT_TRUE(area.has_value());
    const QRect frame = controller->window()->frameGeometry();
    EXPECT_EQ(area->top(), frame.top());
    EXPECT_EQ(area->left(), frame.left());
    EXPECT_EQ(area->right(), frame.right());
    const auto global = [](const QWidget& widget) {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    };
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             &window.pauseButton(), &controller->window()->menuBar(), &window.headerBar()})
        EXPECT_TRUE(area->contains(global(*control))) << control->metaObject()->className();
    const QSize panel(300, 90);
    const QPoint corner = WindowPlacement::topRightClearOf(screen, panel, 16, {*area});
    EXPECT_FALSE(QRect(corner, panel).intersects(*area));
    close();
    EXPECT_EQ(controller->controlsArea(), std::nullopt);
}

// A screen of 1440 x 900 at twice the scale: 720 x 450 of the window's units. The window and the
// frame the desktop may draw fit in it, title bar and header in reach, and the content scrolls.
TEST_F(WindowFixture, AtTwiceTheScaleOnA1440By900ScreenTheWindowFitsAndItsContentScrolls) {
    screen = QRect(0, 0, 720, 450);
    controller->show();
    DashboardWindow& window = *controller->window();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(window.minimumWidth(), screen.width());
    EXPECT_LE(window.minimumHeight(), screen.height());
    EXPECT_LT(window.height(), screen.height()) << "room is left for a title bar";
    EXPECT_TRUE(screen.contains(window.menuBar().mapToGlobal(QPoint(0, 0))));
    const QWidget& pause = window.content().pauseButton();
    EXPECT_TRUE(screen.contains(QRect(pause.mapToGlobal(QPoint(0, 0)), pause.size())));
    QCoreApplication::processEvents();
    const QScrollArea& scroller = window.contentScroller();
    EXPECT_EQ(scroller.horizontalScrollBar()->maximum(), 0) << "up and down only";
    const auto* overview = window.content().overview().findChild<QScrollArea*>();
    ASSERT_NE(overview, nullptr);
    EXPECT_GT(overview->verticalScrollBar()->maximum(), 0) << "the page scrolls";
    testing::saveScreenshot(window, "dashboard-scale-2-1440x900");
}

// An overview card's button, pressed from the keyboard, leads to the page that settles the issue
// and takes the keyboard there, to the section being reviewed: not to the header's Pause, where
// the next Space would pause everything. Pages reached from the sidebar leave the keyboard there.
TEST_F(WindowFixture, AfterAnOverviewCardsButtonTheKeyboardIsAtWhatItLeadsTo) {
    SettingsWindow& window = shown();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    QCoreApplication::processEvents();
    const auto& issues = window.overview().contentView().issues();
    ASSERT_FALSE(issues.empty()) << "the first start shows what to set up";
    // Tab from the sidebar goes to the page's first control shown: the card's button.
    QPushButton& action = issues.front()->action;
    window.sidebar().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&window.sidebar(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &action) << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(&action, Qt::Key_Space);
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    ASSERT_NE(route(), DashboardRoute::overview);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, &window.pauseButton());
    QWidget* page = window.page(route());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focused)) << focused->metaObject()->className();
    if (const auto section = controller->navigation().setupSection().get()) {
        auto* advanced = dynamic_cast<AdvancedPage*>(page);
        ASSERT_NE(advanced, nullptr);
        QWidget* reviewed = advanced->sectionElement(*section);
        ASSERT_NE(reviewed, nullptr);
        EXPECT_TRUE(reviewed->isAncestorOf(focused)) << "the keyboard is not at the section";
    }

    // From the sidebar, the keyboard stays in the sidebar, which shows that it has it.
    const QImage unfocusedSidebar = window.sidebar().grab().toImage();
    window.sidebar().setFocus(Qt::TabFocusReason);
    EXPECT_NE(window.sidebar().grab().toImage(), unfocusedSidebar) << "the sidebar shows no focus";
    QTest::keyClick(&window.sidebar(), Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_EQ(route(), DashboardRoute::overview);
    EXPECT_EQ(QApplication::focusWidget(), &window.sidebar());
}

// A page reopens where it was left, scrolled down; Tab from the sidebar then gives the keyboard to
// the page's first control, and the page scrolls as the keyboard comes, not at the next Tab: the
// control shows, with the page's title above it.
TEST_F(WindowFixture, TabFromTheSidebarShowsTheControlItReachesOnAPageLeftScrolledDown) {
    std::vector<LivePrompt> prompts;
    for (int prompt = 0; prompt < 6; ++prompt)
        prompts.push_back(counting("p" + std::to_string(prompt), 30, "Bash: make " + std::to_string(prompt)));
    showPrompts(prompts);
    SettingsWindow& window = shown();
    controller->window()->resize(900, 520);
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    for (const DashboardRoute route : {DashboardRoute::advanced, DashboardRoute::overview}) {
        SCOPED_TRACE(rawValue(route));
        window.navigate(route);
        if (auto* advanced = dynamic_cast<AdvancedPage*>(window.page(route))) {
            advanced->timingGroup().setExpanded(true);
            advanced->diagnosticsGroup().setExpanded(true);
        }
        QCoreApplication::processEvents();
        auto* page = window.page(route)->findChild<QScrollArea*>();
        ASSERT_NE(page, nullptr);
        QScrollBar& bar = *page->verticalScrollBar();
        ASSERT_GT(bar.maximum(), 0) << "the page does not scroll";
        bar.setValue(bar.maximum());
        window.navigate(DashboardRoute::activity);
        window.navigate(route);
        QCoreApplication::processEvents();
        ASSERT_EQ(bar.value(), bar.maximum()) << "the page reopened elsewhere";
        // The first control shown, which Tab from the sidebar goes to, lies above the view.
        const std::vector<QWidget*> controls = controlsAsLaidOut(*page->widget());
        const auto first = std::ranges::find_if(controls, [page](const QWidget* control) {
            return control->isVisibleTo(page) && control->isEnabled();
        });
        ASSERT_NE(first, controls.end());
        ASSERT_LT((*first)->mapTo(page->viewport(), QPoint(0, (*first)->height())).y(), 0)
            << "the page's first control is in view";

        window.sidebar().setFocus(Qt::TabFocusReason);
        QTest::keyClick(&window.sidebar(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, *first);
        const QRect shown(focused->mapTo(page->viewport(), QPoint(0, 0)), focused->size());
        EXPECT_TRUE(page->viewport()->rect().contains(shown)) << "the focused control is out of view";
        EXPECT_EQ(bar.value(), 0) << "the page's title is out of view";
        testing::saveScreenshot(*controller->window(),
                                "dashboard-tab-from-sidebar-" + std::string(rawValue(route)));
    }
}

// Tab goes round the header's buttons, the sidebar and the page's controls; a page's scrolling
// area, which shows no focus, is never a stop.
TEST_F(WindowFixture, EveryTabStopIsAControl) {
    for (const DashboardRoute page :
         {DashboardRoute::overview, DashboardRoute::activity, DashboardRoute::settings}) {
        SettingsWindow& window = shown();
        window.navigate(page);
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        std::vector<std::string> stops;
        for (int stop = 0; stop < 12; ++stop) {
            QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Tab);
            const QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(qobject_cast<const QAbstractScrollArea*>(focused) != nullptr &&
                          qobject_cast<const QAbstractItemView*>(focused) == nullptr,
                      false)
                << rawValue(page) << ": stop " << stop << " is a " << focused->metaObject()->className();
            stops.emplace_back(focused->metaObject()->className());
        }
        EXPECT_NE(std::ranges::find(stops, "QTreeWidget"), stops.end()) << rawValue(page);
    }
}

// The overview with automation running and Cursor's approvals switched on, in an active window.
struct OverviewKeysFixture : WindowFixture {
    void SetUp() override {
        save(R"({"automationPaused":false,"cursorApprovalsEnabled":true})");
        WindowFixture::SetUp();
    }

    OverviewContentView& overview() {
        turn();
        return controller->window()->content().overview().contentView();
    }

    SettingsWindow& activeOverview() {
        SettingsWindow& window = shown();
        controller->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        QCoreApplication::processEvents();
        return window;
    }

    // Presses the key where the keyboard is, and lets the page follow what it started.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
        drain(io);
        turn();
    }

    // Cursor's hooks are not installed: the overview asks to set Cursor up.
    static WorkerSnapshot cursorToSetUp() {
        WorkerSnapshot snapshot;
        CursorSnapshot cursor;
        cursor.accountID = "user-1";
        cursor.hooks = {false, "Install Cursor hooks from Settings"};
        snapshot.cursor = cursor;
        return snapshot;
    }

    // The overview's controls that Tab reaches from `first` on, in the order it reaches them, up to
    // the Activity button.
    std::vector<QWidget*> tabsFrom(QWidget& first) {
        first.setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> reached{&first};
        while (reached.size() < 12 && reached.back() != &overview().activityButton()) {
            press(Qt::Key_Tab);
            reached.push_back(QApplication::focusWidget());
        }
        return reached;
    }
};

// During a countdown Tab goes down the overview as it is shown: from the Cursor card's button past
// the other cards' buttons to each countdown's Cancel, past the whole command a card shows, and on
// to Activity, never to the header's Pause. Cards that come and go meanwhile take their places in
// that order, and the keyboard stays on the button it is on.
TEST_F(OverviewKeysFixture, TabFollowsTheOverviewDuringACountdownWhileCardsComeAndGo) {
    LivePrompt twoLines = counting("p1", 30, "Bash: make");
    twoLines.prompt.wholeCommand = WholeCommand{.text = "make\nmake install", .moreLines = 1};
    continuation->publish(cursorToSetUp());
    showPrompts({twoLines});
    SettingsWindow& window = activeOverview();
    const auto expectedOrder = [this] {
        std::vector<QWidget*> order;
        for (const auto& issue : overview().issues())
            order.push_back(&issue->action);
        for (const auto& countdown : overview().countdowns())
            order.push_back(&countdown->cancel);
        order.push_back(&overview().activityButton());
        return order;
    };
    ASSERT_EQ(overview().issues().front()->action.text(), "Set up Cursor");
    QPushButton& setUpCursor = overview().issues().front()->action;
    EXPECT_EQ(tabsFrom(setUpCursor), expectedOrder());

    // A card comes above the one with the keyboard, and a second countdown below it.
    setUpCursor.setFocus(Qt::TabFocusReason);
    WorkerSnapshot withDelivery = cursorToSetUp();
    withDelivery.actions = {startNotConfirmed()};
    continuation->publish(withDelivery);
    showPrompts({twoLines, counting("p2", 30, "Bash: make")});
    ASSERT_EQ(overview().issues().front()->action.text(), "Review");
    EXPECT_EQ(QApplication::focusWidget(), &setUpCursor) << "the keyboard left the button";
    EXPECT_EQ(tabsFrom(overview().issues().front()->action), expectedOrder());

    // The card goes again, while the keyboard is on the button below it.
    setUpCursor.setFocus(Qt::TabFocusReason);
    continuation->publish(cursorToSetUp());
    EXPECT_EQ(QApplication::focusWidget(), &setUpCursor) << "the keyboard left the button";
    press(Qt::Key_Tab);
    ASSERT_NE(overview().issues().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), &overview().issues()[1]->action);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &overview().countdowns()[0]->cancel);

    // Space there cancels that countdown, and pauses nothing.
    press(Qt::Key_Space);
    EXPECT_FALSE(runtime->isPaused().get());
    EXPECT_NE(QApplication::focusWidget(), &window.pauseButton());
}

// On a 1024 x 768 screen at twice the scale, with the keyboard on a countdown card's Cancel
// (reached with Tab), the card goes: cancelled with Space, or ended by itself. The keyboard is then
// on the control that follows it, in view, and the page stays where it was: with one countdown on
// the Activity button, which takes the card's place, with two on the next card's Cancel.
TEST_F(OverviewKeysFixture, AfterACountdownCardGoesTheKeyboardIsOnTheNextControlAndThePageStays) {
    screen = QRect(0, 0, 512, 384);
    continuation->publish(cursorToSetUp());
    for (int number = 1; number <= 3; ++number)
        runtime->approvals()->appendFinished(finished(number));
    const std::string fourLines =
        "for f in *.txt; do\n  cp \"$f\" /tmp/backup/\n  rm -f important-file.txt\ndone";
    const struct {
        const char* name;
        int countdowns;
        bool cancelled; // with Space on its Cancel; otherwise the countdown ends by itself
    } cases[] = {{"cancelled", 1, true}, {"cancelled-first-of-two", 2, true}, {"ended", 1, false}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<testing::Spawned<HookDecision>>> decisions;
        for (int countdown = 0; countdown < c.countdowns; ++countdown) {
            const AgentPrompt prompt = testing::bashPrompt("hook|" + std::to_string(++number), fourLines);
            if (c.cancelled)
                decisions.push_back(
                    testing::spawn(io, runtime->engine()->requestDecision(prompt, testing::hookDeadline)));
            else
                showPrompts(
                    {testing::livePrompt(prompt, promptPhase::Counting{ClockReading::of(*clock).advanced(30)},
                                         ClockReading::of(*clock))});
        }
        drain(io);
        SettingsWindow& window = activeOverview();
        settleLayouts(*controller->window());
        ASSERT_EQ(overview().countdowns().size(), static_cast<std::size_t>(c.countdowns));
        QPushButton& cancel = overview().countdowns().front()->cancel;
        window.sidebar().setFocus(Qt::TabFocusReason);
        QTest::keyClick(&window.sidebar(), Qt::Key_Tab);
        while (QApplication::focusWidget() != &cancel && QApplication::focusWidget() != &window.sidebar())
            press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &cancel);
        QScrollArea& page = *window.page(DashboardRoute::overview)->findChild<QScrollArea*>();
        const int scrolled = page.verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0) << "the Cancel was in view without scrolling";

        if (c.cancelled)
            press(Qt::Key_Space);
        else
            showPrompts({});
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        settleLayouts(*controller->window());
        if (c.cancelled) {
            EXPECT_TRUE(decisions.front()->done) << "the prompt still counts";
        }
        ASSERT_EQ(overview().countdowns().size(), static_cast<std::size_t>(c.countdowns - 1));
        QWidget* next = c.countdowns == 1 ? static_cast<QWidget*>(&overview().activityButton())
                                          : &overview().countdowns().front()->cancel;
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused, next) << focused->metaObject()->className();
        EXPECT_TRUE(
            page.viewport()->rect().contains(QRect(next->mapTo(page.viewport(), QPoint()), next->size())))
            << "the keyboard is out of view";
        EXPECT_EQ(page.verticalScrollBar()->value(), scrolled) << "the page moved";
        testing::saveScreenshot(*controller->window(), std::string("overview-countdown-card-gone-") + c.name,
                                2);
        close();
        for (const LivePrompt& left : runtime->approvals()->countingPrompts())
            runtime->approvals()->cancel(left.id());
        drain(io);
    }
}

// "Resume now" leaves the keyboard on itself while its message waits, and the line that says why
// it waits takes the room kept for it: the buttons stay where they are. Once the message is sent,
// its card goes and the keyboard moves to the card that takes its place.
TEST_F(OverviewKeysFixture, AfterResumeNowTheKeyboardStaysAndTheButtonsDoNotMove) {
    WorkerSnapshot snapshot;
    ContinuationAction first;
    first.id = platform::randomUuid();
    first.thread = ConversationRef::fromKey("thread-docs");
    first.name = "Docs";
    first.state = ContinuationState::pending;
    first.due = Date{20000};
    ContinuationAction second = first;
    second.id = platform::randomUuid();
    second.thread = ConversationRef::fromKey("thread-tests");
    second.name = "Tests";
    second.due = Date{30000};
    snapshot.actions = {first, second};
    continuation->publish(snapshot);
    SettingsWindow& window = activeOverview();
    QCoreApplication::processEvents();
    ASSERT_EQ(overview().pendingCards().size(), 2u);
    QPushButton& resumeNow = overview().pendingCards()[0]->resumeNow;
    const auto top = [&window](const QWidget& widget) { return widget.mapTo(&window, QPoint(0, 0)).y(); };
    const int buttonsTop = top(resumeNow);
    resumeNow.setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(trace.back(), "continuation.expedite(" + first.id.text() + ")");

    // The message waits for the account's billing to be confirmed.
    snapshot.actions[0].state = ContinuationState::waiting;
    snapshot.actions[0].reason = "Confirm included-only billing for this account";
    continuation->publish(snapshot);
    QCoreApplication::processEvents();
    const auto& card = *overview().pendingCards()[0];
    EXPECT_EQ(&card.resumeNow, &resumeNow);
    EXPECT_TRUE(card.reason.isVisibleTo(&card.card));
    EXPECT_EQ(QApplication::focusWidget(), &resumeNow) << "the keyboard left Resume now";
    EXPECT_EQ(top(resumeNow), buttonsTop) << "the reason pushed the buttons down";
    testing::saveScreenshot(window, "overview-resume-now-waiting");

    // Sent: the next message's card takes the place and the keyboard.
    snapshot.actions[0].state = ContinuationState::queued;
    snapshot.actions[0].submittedAt = Date{10000};
    continuation->publish(snapshot);
    ASSERT_EQ(overview().pendingCards().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), &overview().pendingCards()[0]->resumeNow);

    // With no card left below, the keyboard goes up to the control above: Activity.
    snapshot.actions[1].state = ContinuationState::queued;
    snapshot.actions[1].submittedAt = Date{10000};
    continuation->publish(snapshot);
    ASSERT_TRUE(overview().pendingCards().empty());
    EXPECT_EQ(QApplication::focusWidget(), &overview().activityButton());
    EXPECT_NE(QApplication::focusWidget(), &window.pauseButton());
}

TEST_F(WindowFixture, ShowSettingsOpensGeneralAndRemembersThePreviousPageOnce) {
    controller->showSettings();
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(route(), DashboardRoute::settings);
    EXPECT_EQ(history(), std::vector<std::string>{"overview"});
    controller->showSettings();
    EXPECT_EQ(history(), std::vector<std::string>{"overview"});
}

TEST_F(WindowFixture, CtrlCommaShowsGeneralAndAppendsThePreviousRouteExceptOnGeneral) {
    SettingsWindow& window = shown();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    window.navigate(DashboardRoute::activity);
    // Keys go through the window system, as a user's do.
    QWindow* keys = controller->window()->windowHandle();
    QTest::keyClick(keys, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(route(), DashboardRoute::settings);
    EXPECT_EQ(history(), (std::vector<std::string>{"overview", "activity"}));
    QTest::keyClick(keys, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(history(), (std::vector<std::string>{"overview", "activity"}));
    QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    drain(io);
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(window.settingsButton().accessibleName().toStdString(), "Settings");
    EXPECT_EQ(window.settingsButton().toolTip().toStdString(), "Settings");
    EXPECT_FALSE(window.backButton().isVisibleTo(&window));
}

// The menu's entries as the user sees them: "title key", "---" for a separator.
std::vector<std::string> entries(const QMenu& menu) {
    std::vector<std::string> shown;
    for (const QAction* action : menu.actions())
        shown.push_back(action->isSeparator()
                            ? "---"
                            : (action->text() + " " + action->shortcut().toString()).toStdString());
    return shown;
}

QAction& entry(const QMenu& menu, const std::string& title) {
    for (QAction* action : menu.actions()) {
        if (action->text().toStdString() == title)
            return *action;
    }
    throw std::runtime_error("no menu entry " + title);
}

TEST_F(WindowFixture, TheMenuBarsEditCommandsReachTheFocusedFieldAndItsWindowCommandsTheWindow) {
    SettingsWindow& content = shown();
    DashboardWindow& window = *controller->window();
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DashboardMenuBar& menuBar = window.menuBar();
    EXPECT_EQ(menuBar.applicationMenu().title().toStdString(), "Corvane");
    EXPECT_EQ(
        entries(menuBar.applicationMenu()),
        (std::vector<std::string>{"Open Dashboard ", "Settings\u2026 Ctrl+,", "---", "Quit Corvane Ctrl+Q"}));
    EXPECT_FALSE(entry(menuBar.applicationMenu(), "Quit Corvane").isEnabled())
        << "this controller has no quit";
    EXPECT_EQ(menuBar.editMenu().title().toStdString(), "Edit");
    EXPECT_EQ(entries(menuBar.editMenu()),
              (std::vector<std::string>{"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "---", "Cut Ctrl+X",
                                        "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A"}));
    EXPECT_EQ(menuBar.windowMenu().title().toStdString(), "Window");
    EXPECT_EQ(entries(menuBar.windowMenu()),
              (std::vector<std::string>{"Close Window Ctrl+W", "Minimize Ctrl+M"}));

    testing::saveScreenshot(menuBar, "dashboard-menu-bar");

    content.navigate(DashboardRoute::activity);
    QLineEdit& search = content.activity().searchField();
    search.setFocus();
    QTest::keyClicks(&search, "make");
    QMenu& edit = menuBar.editMenu();
    entry(edit, "Select All").trigger();
    EXPECT_EQ(search.selectedText().toStdString(), "make");
    entry(edit, "Cut").trigger();
    EXPECT_EQ(search.text().toStdString(), "");
    entry(edit, "Undo").trigger();
    EXPECT_EQ(search.text().toStdString(), "make");
    entry(edit, "Redo").trigger();
    EXPECT_EQ(search.text().toStdString(), "");
    entry(edit, "Paste").trigger();
    entry(edit, "Paste").trigger();
    EXPECT_EQ(search.text().toStdString(), "makemake");

    entry(menuBar.windowMenu(), "Minimize").trigger();
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Ctrl+W closes the window as its close button does; the navigation stays.
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(policies.back(), "accessory");
    EXPECT_EQ(route(), DashboardRoute::activity);
}

TEST_F(WindowFixture, TheSidebarHasFeaturesAndAppAndOnlyTheCurrentPageIsShownAndEnabled) {
    SettingsWindow& window = shown();
    QTreeWidget& sidebar = window.sidebar();
    EXPECT_EQ(sidebar.objectName().toStdString(), "app.sidebar");
    std::vector<std::string> rows;
    for (int section = 0; section < sidebar.topLevelItemCount(); ++section) {
        const QTreeWidgetItem* heading = sidebar.topLevelItem(section);
        rows.push_back(heading->text(0).toStdString() + ":");
        for (int row = 0; row < heading->childCount(); ++row)
            rows.push_back(heading->child(row)->text(0).toStdString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Features:", "Overview", "Automation", "Activity",
                                              "App:", "Accounts", "General", "Advanced"}));

    // Choosing a row navigates; choosing the selected one again changes nothing.
    sidebar.setCurrentItem(sidebar.topLevelItem(0)->child(2));
    EXPECT_EQ(route(), DashboardRoute::activity);
    EXPECT_TRUE(window.activity().isVisible());
    EXPECT_TRUE(window.activity().isEnabled());
    EXPECT_FALSE(window.page(DashboardRoute::overview)->isVisible());
    EXPECT_FALSE(window.page(DashboardRoute::overview)->isEnabled());
    drain(io);
    EXPECT_EQ(std::ranges::count(trace, "continuation.loadTaskHistory"), 1);
    sidebar.setCurrentItem(sidebar.topLevelItem(0)->child(2));
    window.navigate(DashboardRoute::activity);
    drain(io);
    EXPECT_EQ(history(), std::vector<std::string>{"overview"});
    EXPECT_EQ(std::ranges::count(trace, "continuation.loadTaskHistory"), 1);

    // The arrow keys go from row to row across the groups and never rest on a heading.
    QTreeWidgetItem* activityRow = sidebar.topLevelItem(0)->child(2);
    QTreeWidgetItem* accountsRow = sidebar.topLevelItem(1)->child(0);
    sidebar.setFocus();
    QTest::keyClick(&sidebar, Qt::Key_Down);
    EXPECT_EQ(sidebar.currentItem(), accountsRow);
    EXPECT_EQ(route(), DashboardRoute::accounts);
    EXPECT_EQ(sidebar.selectedItems(), QList<QTreeWidgetItem*>{accountsRow});
    QTest::keyClick(&sidebar, Qt::Key_Up);
    EXPECT_EQ(sidebar.currentItem(), activityRow);
    EXPECT_EQ(route(), DashboardRoute::activity);
    QTest::keyClick(&sidebar, Qt::Key_Home);
    QTest::keyClick(&sidebar, Qt::Key_Up);
    EXPECT_EQ(sidebar.currentItem(), sidebar.topLevelItem(0)->child(0));
    window.navigate(DashboardRoute::activity);
    drain(io);
    trace.clear();

    // Text typed in the search survives a trip to another page.
    QTest::keyClicks(&window.activity().searchField(), "abc");
    window.navigate(DashboardRoute::overview);
    EXPECT_TRUE(sidebar.currentItem() == sidebar.topLevelItem(0)->child(0));
    window.navigate(DashboardRoute::activity);
    EXPECT_EQ(window.activity().searchField().text().toStdString(), "abc");
    drain(io);
    EXPECT_EQ(std::ranges::count(trace, "continuation.loadTaskHistory"), 1);

    // A settings slot is filled through the window's seam.
    auto general = std::make_unique<QLabel>("General page");
    QLabel* placed = general.get();
    window.setPage(DashboardRoute::settings, std::move(general));
    window.navigate(DashboardRoute::settings);
    EXPECT_EQ(window.page(DashboardRoute::settings), placed);
    EXPECT_TRUE(placed->isVisible());
}

TEST_F(WindowFixture, TheWorkQueuesPagesLoadWhatTheyNeedAndASubmittedReviewLeavesItsPage) {
    using enum DashboardRoute;
    using Loads = std::vector<std::string>;
    SettingsWindow& window = shown();
    DashboardNavigation& navigation = controller->navigation();
    WorkerSnapshot snapshot;
    snapshot.workQueue = WorkQueueSnapshot{};
    snapshot.workQueue->configuration.maximumUsedPercent = 40;
    snapshot.workQueue->configuration.subscriptionOnlyVerified = true;
    continuation->publish(snapshot);
    const auto flow = std::make_shared<TaskApprovalFlow>(WorkItem{}, "/src/app");
    flow->sharingReviewed.set(true);
    flow->reviewedPayload.set("{}");
    navigation.setFlow(flow);
    drain(io);
    pageLoads();

    // The task list looks for chats and loads the task history; it has no page or sidebar row.
    navigation.openWorkQueuePage(tasks);
    drain(io);
    EXPECT_EQ(pageLoads(), (Loads{"continuation.discover", "continuation.loadTaskHistory"}));
    EXPECT_TRUE(flow->sharingReviewed.get());
    EXPECT_FALSE(window.overview().isVisible());
    EXPECT_EQ(window.sidebar().currentItem(), nullptr);
    EXPECT_FALSE(window.backButton().isVisibleTo(&window));

    // The add-task page looks for chats and starts the review afresh from the latest snapshot.
    navigation.openWorkQueuePage(addTask);
    drain(io);
    EXPECT_EQ(pageLoads(), Loads{"continuation.discover"});
    EXPECT_FALSE(flow->sharingReviewed.get());
    EXPECT_EQ(flow->reviewedPayload.get(), std::nullopt);
    EXPECT_EQ(flow->cap.get(), "40.0");
    EXPECT_FALSE(flow->requiresSetup.get());
    ASSERT_TRUE(window.backButton().isVisibleTo(&window));

    // Back steps inside the review first.
    flow->step.set(1);
    window.backButton().click();
    EXPECT_EQ(flow->step.get(), 0);
    EXPECT_EQ(route(), addTask);

    // A completed submission leaves for the page shown before, which loads again.
    flow->completedID.set(platform::randomUuid());
    drain(io);
    EXPECT_EQ(route(), tasks);
    EXPECT_EQ(history(), std::vector<std::string>{"overview"});
    EXPECT_EQ(pageLoads(), (Loads{"continuation.discover", "continuation.loadTaskHistory"}));
    // Away from the add-task page a completion, or its withdrawal, changes nothing.
    flow->completedID.set(std::nullopt);
    flow->completedID.set(platform::randomUuid());
    EXPECT_EQ(route(), tasks);

    // Only the review hosted now is followed.
    const auto next = std::make_shared<TaskApprovalFlow>(WorkItem{}, "/src/other");
    navigation.setFlow(next);
    navigation.openWorkQueuePage(addTask);
    flow->completedID.set(platform::randomUuid());
    EXPECT_EQ(route(), addTask);
    next->completedID.set(platform::randomUuid());
    EXPECT_EQ(route(), tasks);
    EXPECT_EQ(history(), std::vector<std::string>{"overview"});
}

TEST_F(WindowFixture, APausedRuntimeOffersResumeAndStoppingDisablesTheButton) {
    SettingsWindow& window = shown();
    EXPECT_EQ(window.pauseButton().objectName().toStdString(), "dashboard.pause");
    EXPECT_EQ(window.pauseButton().text().toStdString(), "Pause");
    window.pauseButton().click();
    drain(io);
    turn();
    EXPECT_TRUE(runtime->isPaused().get());
    EXPECT_EQ(window.pauseButton().text().toStdString(), "Resume");
    EXPECT_EQ(window.statusBadge().text().toStdString(), "Paused");
    EXPECT_EQ(DashboardStateBadge::symbolName(window.statusBadge().state()).text(), "pause.circle");

    const auto stopped = testing::spawn(io, runtime->shutdown());
    drain(io);
    turn();
    EXPECT_FALSE(window.pauseButton().isEnabled());
    EXPECT_EQ(window.statusBadge().text().toStdString(), "Stopping");
}

TEST_F(WindowFixture, AFailedActivityLogWriteShowsTheNoticeAndTryAgainRetriesIt) {
    controller->show();
    DashboardWindow& window = *controller->window();
    std::filesystem::create_directories(paths().activityLog());
    runtime->approvals()->appendFinished(finished(1));
    drain(io);
    auto* notice = window.findChild<QWidget*>("save-failure-notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());

    std::filesystem::remove(paths().activityLog());
    window.findChild<QPushButton*>("save-failure-retry")->click();
    drain(io);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(runtime->approvals()->log().all().size(), 1u);
}

// The badge for every state the presentation gives, saved for review.
struct DashboardBadgeFixture : WindowFixture {
    void SetUp() override {
        save(R"({"hooksEnabled":false,"iTermScreensEnabled":false,"cursorApprovalsEnabled":false,)"
             R"("codexContinuationEnabled":false})");
        WindowFixture::SetUp();
    }
};

TEST_F(DashboardBadgeFixture, ReadsThePresentationsState) {
    SettingsWindow& window = shown();
    DashboardStateBadge& badge = window.statusBadge();
    EXPECT_EQ(badge.objectName().toStdString(), "dashboard.status");
    EXPECT_EQ(badge.text().toStdString(), "Automation off");
    EXPECT_EQ(DashboardStateBadge::symbolName(badge.state()).text(), "circle.fill");
    testing::saveScreenshot(badge, "dashboard-badge-off");

    // A message whose start was not confirmed is an issue.
    WorkerSnapshot snapshot;
    snapshot.actions = {startNotConfirmed()};
    continuation->publish(snapshot);
    turn();
    EXPECT_EQ(badge.text().toStdString(), "Needs attention");
    EXPECT_EQ(DashboardStateBadge::symbolName(badge.state()).text(), "exclamationmark.circle");
    EXPECT_EQ(badge.findChildren<QLabel*>().back()->palette().color(QPalette::WindowText),
              DesignColors::orange(badge.palette()));
    testing::saveScreenshot(badge, "dashboard-badge-attention");

    testing::run(io, runtime->setPaused(true));
    turn();
    EXPECT_EQ(badge.text().toStdString(), "Paused");
    EXPECT_NE(badge.findChildren<QLabel*>().back()->palette().color(QPalette::WindowText),
              DesignColors::orange(badge.palette()));
    testing::saveScreenshot(badge, "dashboard-badge-paused");
    testing::saveScreenshot(*controller->window(), "dashboard-window-paused");
}

} // namespace
} // namespace corvane::ui::settingsWindowTests

namespace corvane::ui::settingsWindowTests {
namespace {

TEST(DashboardStateBadgeLook, OnlyAttentionIsOrangeAndOnlyPausedHasItsOwnSymbolBesideIt) {
    testing::OffscreenApplication qt;
    struct Case {
        DashboardState state;
        std::string text;
        std::string symbol;
    };
    const std::vector<Case> cases{
        {DashboardState::starting, "Starting", "circle.fill"},
        {DashboardState::off, "Automation off", "circle.fill"},
        {DashboardState::ready, "Ready", "circle.fill"},
        {DashboardState::waiting, "Waiting", "circle.fill"},
        {DashboardState::working, "Working", "circle.fill"},
        {DashboardState::attention, "Needs attention", "exclamationmark.circle"},
        {DashboardState::paused, "Paused", "pause.circle"},
        {DashboardState::stopping, "Stopping", "circle.fill"},
    };
    DashboardStateBadge badge(DashboardState::starting);
    for (const Case& test : cases) {
        badge.setState(test.state);
        EXPECT_EQ(badge.text().toStdString(), test.text);
        EXPECT_EQ(badge.accessibleName().toStdString(), test.text);
        EXPECT_EQ(DashboardStateBadge::symbolName(test.state).text(), test.symbol);
        const QColor colour = badge.findChildren<QLabel*>().back()->palette().color(QPalette::WindowText);
        EXPECT_EQ(colour == DesignColors::orange(badge.palette()), test.state == DashboardState::attention)
            << test.text;
        badge.adjustSize();
        testing::saveScreenshot(badge,
                                "dashboard-badge-state-" + std::to_string(static_cast<int>(test.state)));
    }
}

} // namespace
} // namespace corvane::ui::settingsWindowTests
