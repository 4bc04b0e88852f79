#include "app/DashboardNavigation.hpp"
#include "app/presentation/DashboardRoute.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/kit/TabOrder.hpp"
#include "app/ui/kit/WheelFocusGuard.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/AdvancedRoutingWidgets.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "app/ui/settings/ConnectionDetailsView.hpp"
#include "app/ui/settings/CursorSettingsView.hpp"
#include "app/ui/settings/ExecutionConnectionEditorView.hpp"
#include "app/ui/settings/NumberBox.hpp"
#include "app/ui/settings/SetupSectionGroup.hpp"
#include "domain/core/Date.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ConnectionSetting.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationState.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPoint>
#include <QScrollBar>
#include <QSpinBox>
#include <QString>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::advancedPageTests {
namespace {

using testing::drain;

struct AdvancedPageFixture : testing::SettingsPagesFixture {
    DashboardNavigation navigation;
    std::unique_ptr<ui::AdvancedPage> page;

    void SetUp() override {
        SettingsPagesFixture::SetUp();
        // The roads as the Mac has them, with the screen check interval offered;
        // tests/app/settings/PlatformReachTests.cpp shows this system's timing group.
        page = std::make_unique<ui::AdvancedPage>(
            runtime, coordinator, navigation, io.get_executor(), [] {}, PlatformReach::mac());
        page->resize(720, 600);
        page->show();
        QApplication::setActiveWindow(page.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        page.reset();
        SettingsPagesFixture::TearDown();
    }

    // A tall stand-in for a group that another page fills in.
    static std::unique_ptr<QWidget> tallGroup(const QString& name) {
        auto group = std::make_unique<QLabel>(name);
        group->setMinimumHeight(900);
        return group;
    }
    // The account routing groups as the dashboard installs them, with stopped turns enough for
    // the checks group, once open, to make the room that scrolling it to the top needs.
    void installRoutingGroupsWithATallChecksGroup() {
        ui::installAdvancedRoutingWidgets(*page, runtime, coordinator, navigation, clock, io.get_executor());
        for (int turn = 0; turn < 16; ++turn) {
            ContinuationAction stopped;
            stopped.id = platform::randomUuid();
            stopped.state = ContinuationState::uncertain;
            stopped.submittedAt = Date::fromUnixSeconds(1'765'000'000);
            worker.state.actions.push_back(stopped);
        }
        publish();
        drain(io);
    }
    int scrolled() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return page->frame().verticalScrollBar()->value();
    }
    int top(QWidget& element) { return element.mapTo(page->frame().widget(), QPoint(0, 0)).y(); }
    // The first widget of the type under `root`; the settings' widgets declare no meta-object.
    template <class Widget>
    static Widget* descendant(QWidget& root) {
        for (QWidget* child : root.findChildren<QWidget*>())
            if (auto* found = dynamic_cast<Widget*>(child))
                return found;
        return nullptr;
    }
    // The Codex account's editor on the page: the account routing groups installed with the
    // account alone, Connection details and the account's group open.
    ui::ExecutionConnectionEditorView* shownEditor(const AccountContext& account) {
        RoutingSnapshot routing;
        routing.accounts.push_back(account);
        worker.state.routing = routing;
        publish();
        ui::installAdvancedRoutingWidgets(*page, runtime, coordinator, navigation, clock, io.get_executor());
        drain(io);
        navigation.setSetupSection(SetupSection::connections);
        auto* details = descendant<ui::ConnectionDetailsView>(routingGroup(SetupSection::connections));
        if (details == nullptr || details->groups().size() != 1)
            return nullptr;
        details->groups()[0]->setExpanded(true);
        scrolled(); // the page's layout settles
        return descendant<ui::ExecutionConnectionEditorView>(*details);
    }
    // The collapsible group of an account routing section, as installed on the page.
    ui::CollapsibleGroup& routingGroup(SetupSection section) {
        if (QWidget* element = page->sectionElement(section))
            for (QWidget* child : element->findChildren<QWidget*>())
                if (auto* group = dynamic_cast<ui::SetupSectionGroup*>(child))
                    return group->group();
        ADD_FAILURE() << "no group carries the section";
        return page->timingGroup();
    }
};

TEST_F(AdvancedPageFixture, TheSetupGroupsFollowTheNavigationsSection) {
    EXPECT_EQ(page->frame().title().text(), "Advanced");
    EXPECT_EQ(page->frame().subtitle().text(), "Connection checks and technical details.");
    EXPECT_FALSE(page->cursorGroup().isExpanded());
    EXPECT_FALSE(page->claudeGroup().isExpanded());
    EXPECT_FALSE(page->timingGroup().isExpanded());

    navigation.setSetupSection(SetupSection::claude);
    EXPECT_TRUE(page->claudeGroup().isExpanded());
    EXPECT_FALSE(page->cursorGroup().isExpanded());
    page->cursorGroup().header().click();
    EXPECT_EQ(navigation.setupSection().get(), SetupSection::cursor);
    EXPECT_FALSE(page->claudeGroup().isExpanded());
    page->cursorGroup().header().click();
    EXPECT_EQ(navigation.setupSection().get(), std::nullopt);
    EXPECT_FALSE(page->cursorGroup().isExpanded());
    page->claudeGroup().header().click();
    EXPECT_EQ(navigation.setupSection().get(), SetupSection::claude);
    page->claudeGroup().header().click(); // collapsing clears the section
    EXPECT_EQ(navigation.setupSection().get(), std::nullopt);
}

TEST_F(AdvancedPageFixture, ASectionAskedForIsScrolledToTheTop) {
    page->setConnectionDetails(tallGroup("Connection details"));
    page->setConnectionChecks(tallGroup("Connection checks & guided setup"));
    page->setDiagnostics(std::make_unique<QLabel>("Diagnostics"));
    QWidget* checks = page->sectionElement(SetupSection::qualification);
    ASSERT_TRUE(checks);
    EXPECT_TRUE(checks->isVisible());
    EXPECT_EQ(page->sectionElement(SetupSection::scheduling), nullptr);

    navigation.setSetupSection(SetupSection::qualification);
    const int scrolledToChecks = scrolled();
    EXPECT_GT(scrolledToChecks, 0);
    EXPECT_EQ(scrolledToChecks, std::min(top(*checks), page->frame().verticalScrollBar()->maximum()));

    page->frame().verticalScrollBar()->setValue(0);
    navigation.setSetupSection(SetupSection::scheduling);
    EXPECT_EQ(scrolled(), 0);

    // Another page opens the Advanced page on the Cursor group.
    navigation.navigate(DashboardRoute::overview);
    page->frame().verticalScrollBar()->setValue(page->frame().verticalScrollBar()->maximum());
    navigation.showSetup(SetupSection::cursor);
    EXPECT_TRUE(page->cursorGroup().isExpanded());
    const int scrolledToCursor = scrolled();
    EXPECT_EQ(scrolledToCursor, top(page->cursorGroup()));
    testing::saveScreenshot(*page, "settings-advanced-page");
}

// With every group open, Tab goes from control to control down the page as it is laid out: the
// groups filled in after the page was made (Connection details, the connection checks) come where
// they are shown, not after the ones below them; Shift+Tab goes back the same way.
TEST_F(AdvancedPageFixture, TabFollowsThePageFromTopToBottom) {
    ui::installAdvancedRoutingWidgets(*page, runtime, coordinator, navigation, clock, io.get_executor());
    publish();
    const ui::LaidOutTabOrder order(*page); // as the dashboard window keeps it
    for (ui::CollapsibleGroup* group :
         {&page->cursorGroup(), &page->claudeGroup(), &page->timingGroup(), &page->diagnosticsGroup(),
          &routingGroup(SetupSection::connections), &routingGroup(SetupSection::qualification)})
        group->setExpanded(true);
    QCoreApplication::processEvents();
    QWidget& content = *page->frame().widget();
    page->cursorGroup().header().setFocus();
    // Each stop is drawn otherwise while it has the focus: the focus is seen.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    std::vector<QWidget*> stops{QApplication::focusWidget()};
    std::vector<QImage> focusedLooks{stops.front()->grab().toImage()};
    for (int stop = 0; stop < 80; ++stop) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || !content.isAncestorOf(now) || now == stops.front())
            break;
        stops.push_back(now);
        focusedLooks.push_back(now->grab().toImage());
    }
    ASSERT_GT(stops.size(), 6u);
    const auto place = [&content](const QWidget* widget) {
        return QRect(widget->mapTo(&content, QPoint(0, 0)), widget->size());
    };
    const auto name = [](const QWidget* widget) {
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        return std::string(widget->metaObject()->className()) + " " +
               (button ? button->text() : widget->accessibleName()).toStdString();
    };
    bool passedConnections = false;
    for (std::size_t index = 1; index < stops.size(); ++index) {
        EXPECT_GE(place(stops[index]).bottom(), place(stops[index - 1]).top())
            << name(stops[index]) << " comes after " << name(stops[index - 1]) << ", below it";
        passedConnections =
            passedConnections || &routingGroup(SetupSection::connections).header() == stops[index];
    }
    EXPECT_TRUE(passedConnections) << "Connection details is no stop";
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    for (std::size_t index = 0; index < stops.size(); ++index)
        EXPECT_NE(stops[index]->grab().toImage(), focusedLooks[index])
            << name(stops[index]) << " shows no focus";
    // Back up again, one stop at a time.
    stops.back()->setFocus(Qt::TabFocusReason);
    for (std::size_t index = stops.size() - 1; index > 0; --index) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), stops[index - 1]) << name(stops[index - 1]);
    }
}

TEST_F(AdvancedPageFixture, TheInstalledRoutingGroupsOpenAndScrollByTheirSections) {
    installRoutingGroupsWithATallChecksGroup();
    ui::CollapsibleGroup& details = routingGroup(SetupSection::connections);
    ui::CollapsibleGroup& checks = routingGroup(SetupSection::qualification);
    QWidget& checksElement = *page->sectionElement(SetupSection::qualification);
    EXPECT_FALSE(details.isExpanded());
    EXPECT_FALSE(checks.isExpanded());

    navigation.setSetupSection(SetupSection::connections);
    EXPECT_TRUE(details.isExpanded());
    EXPECT_EQ(scrolled(), std::min(top(*page->sectionElement(SetupSection::connections)),
                                   page->frame().verticalScrollBar()->maximum()));
    ASSERT_LT(page->frame().verticalScrollBar()->maximum(), top(checksElement))
        << "the page is too short to scroll the closed checks group to the top";

    navigation.setSetupSection(SetupSection::qualification);
    EXPECT_TRUE(checks.isExpanded());
    EXPECT_FALSE(details.isExpanded());
    const int scrolledToChecks = scrolled();
    EXPECT_GT(scrolledToChecks, 0);
    EXPECT_EQ(scrolledToChecks, top(checksElement));
    testing::saveScreenshot(*page, "settings-advanced-page-checks");

    // Sections without an element on the page open nothing and leave the scrolling alone.
    for (const SetupSection absent : {SetupSection::projects, SetupSection::scheduling}) {
        page->frame().verticalScrollBar()->setValue(0);
        navigation.setSetupSection(absent);
        EXPECT_EQ(scrolled(), 0);
        for (ui::CollapsibleGroup* group : {&details, &checks, &page->cursorGroup(), &page->claudeGroup()})
            EXPECT_FALSE(group->isExpanded());
        navigation.navigate(DashboardRoute::overview);
        navigation.navigate(DashboardRoute::advanced);
        EXPECT_EQ(scrolled(), 0);
    }
}

// An open group ends with its last line: no room is kept below it for an outcome that nothing has
// brought yet, which would leave a gap before the next group.
TEST_F(AdvancedPageFixture, AnOpenGroupLeavesNoGapBelowItsLastLine) {
    AccountContext personal = samples::account(1, "acct-personal");
    personal.surfaces = {AgentExecutionSurface::desktop};
    ASSERT_NE(shownEditor(personal), nullptr);
    page->claudeSetup().hooksGroup().setExpanded(true);
    struct Group {
        const char* name;
        std::function<void()> open;
        std::function<QWidget&()> content;
    };
    const Group groups[] = {
        {"Cursor desktop setup", [&] { navigation.setSetupSection(SetupSection::cursor); },
         [&]() -> QWidget& { return page->cursorGroup().content(); }},
        {"Claude Code setup", [&] { navigation.setSetupSection(SetupSection::claude); },
         [&]() -> QWidget& { return page->claudeGroup().content(); }},
        {"Connection details", [&] { navigation.setSetupSection(SetupSection::connections); },
         [&]() -> QWidget& { return routingGroup(SetupSection::connections).content(); }},
    };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.name);
        group.open();
        scrolled();
        QWidget& content = group.content();
        int lastLine = 0;
        for (const QWidget* shown : content.findChildren<QWidget*>())
            if (shown->isVisibleTo(&content))
                lastLine = std::max(lastLine, shown->mapTo(&content, QPoint(0, shown->height())).y());
        EXPECT_EQ(content.height(), lastLine) << "a gap below the group's last line";
    }
    testing::saveScreenshot(*page, "settings-advanced-connection-details-open");
}

// A header pressed on the page stays where it was pressed, whatever the press opened and closed
// above and below it; only a section asked for from elsewhere is scrolled to the top.
TEST_F(AdvancedPageFixture, AHeaderPressedOnThePageStaysWhereItWasPressed) {
    installRoutingGroupsWithATallChecksGroup();
    // A page that scrolls by more than any group that a press closes.
    page->resize(720, 400);
    page->timingGroup().setExpanded(true);
    page->diagnosticsGroup().setExpanded(true);
    QScrollBar& bar = *page->frame().verticalScrollBar();
    const auto onScreen = [&](QWidget& header) {
        scrolled(); // the page's layout settles
        return header.mapTo(page->frame().viewport(), QPoint(0, 0)).y();
    };
    struct Press {
        const char* name;
        std::function<QAbstractButton&()> header;
        std::function<void()> before; // where the page is before the press
    };
    const Press presses[] = {
        {"the checks opened from the top of the page",
         [&]() -> QAbstractButton& { return routingGroup(SetupSection::qualification).header(); },
         [&] { bar.setValue(0); }},
        {"Connection details opened, closing the checks below it",
         [&]() -> QAbstractButton& { return routingGroup(SetupSection::connections).header(); },
         [&] { bar.setValue(top(routingGroup(SetupSection::connections)) - 100); }},
        {"Claude Code opened, closing the Cursor group above it",
         [&]() -> QAbstractButton& { return page->claudeGroup().header(); },
         [&] {
             navigation.setSetupSection(SetupSection::cursor);
             scrolled();
             bar.setValue(top(page->claudeGroup()) - 100);
         }},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        press.before();
        QAbstractButton& header = press.header();
        const int pressedAt = onScreen(header);
        ASSERT_GT(pressedAt, 0) << "the header is not below the page's top";
        ASSERT_LT(pressedAt, page->frame().viewport()->height()) << "the header is not in view";
        header.click();
        EXPECT_EQ(onScreen(header), pressedAt);
    }
    testing::saveScreenshot(*page, "settings-advanced-header-kept");
}

// One notch of a mouse wheel turned toward the user, with the pointer over the widget's middle.
void turnWheelOver(QWidget& widget) {
    const QPointF middle = QRectF(widget.rect()).center();
    QWheelEvent wheel(middle, widget.mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
}

// Scrolling the page with the pointer passing over "Priority" leaves the priority, on the screen
// and in the stored routing, as it was; the wheel scrolls the page instead. Once the user has
// clicked into the field, the wheel is theirs to change it with.
TEST_F(AdvancedPageFixture, AWheelOverAnUnfocusedNumberFieldScrollsThePageAndChangesNothing) {
    ui::WheelFocusGuard guard; // as the application installs it
    QApplication::instance()->installEventFilter(&guard);
    AccountContext personal = samples::account(1, "acct-personal");
    personal.surfaces = {AgentExecutionSurface::desktop};
    personal.priority = 100;
    ui::ExecutionConnectionEditorView* editor = shownEditor(personal);
    ASSERT_NE(editor, nullptr);
    QSpinBox* priority = &editor->priority().field();
    EXPECT_EQ(priority->focusPolicy(), Qt::StrongFocus) << "the wheel gives no focus";
    page->frame().verticalScrollBar()->setValue(0);
    ASSERT_GT(page->frame().verticalScrollBar()->maximum(), 0) << "the page can scroll";
    const std::size_t commands = worker.commands.size();

    turnWheelOver(*priority);
    drain(io);
    EXPECT_EQ(priority->value(), 100);
    EXPECT_EQ(worker.commands.size(), commands) << "nothing was stored";
    EXPECT_GT(page->frame().verticalScrollBar()->value(), 0) << "the page scrolled";

    priority->setFocus();
    ASSERT_TRUE(priority->hasFocus());
    const int scrolledTo = page->frame().verticalScrollBar()->value();
    turnWheelOver(*priority);
    drain(io);
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Routing{routingCommand::Connection{
                                          personal.id, connectionSetting::Priority{99}}}));
    EXPECT_EQ(page->frame().verticalScrollBar()->value(), scrolledTo);
}

// A priority typed in and left with Tab is saved once, and the keyboard is where Tab put it, on
// the concurrent tasks, with their number selected to be typed over: through the save, which
// disables the editor's controls, and through the snapshot that brings the new priority, which
// changes the editor's values but not its widgets. A refused number says why below its box, in
// room kept for it: the box below stays where it is.
TEST_F(AdvancedPageFixture, TabFromATypedPriorityGoesOnToTheNextBoxThroughItsSave) {
    AccountContext personal = samples::account(1, "acct-personal");
    personal.surfaces = {AgentExecutionSurface::desktop};
    personal.priority = 100;
    ui::ExecutionConnectionEditorView* editor = shownEditor(personal);
    ASSERT_NE(editor, nullptr);
    QSpinBox& priority = editor->priority().field();
    QSpinBox& concurrency = editor->concurrency().field();
    const auto focusName = [] {
        const QWidget* focused = QApplication::focusWidget();
        return focused == nullptr ? std::string("nothing") : std::string(focused->metaObject()->className());
    };
    priority.setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&priority, "250");
    QTest::keyClick(&priority, Qt::Key_Tab);
    drain(io);
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Routing{routingCommand::Connection{
                                          personal.id, connectionSetting::Priority{250}}}));
    EXPECT_EQ(QApplication::focusWidget(), &concurrency) << "the keyboard is on " << focusName();
    worker.state.routing->accounts[0].priority = 250;
    publish();
    drain(io);
    EXPECT_EQ(descendant<ui::ExecutionConnectionEditorView>(*page), editor) << "the editor was made again";
    EXPECT_EQ(priority.value(), 250);
    EXPECT_EQ(QApplication::focusWidget(), &concurrency) << "the keyboard is on " << focusName();
    testing::saveScreenshot(*page, "settings-advanced-priority-tab-on");
    // The number that Tab selected is typed over.
    QTest::keyClicks(&concurrency, "3");
    QTest::keyClick(&concurrency, Qt::Key_Return);
    drain(io);
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Routing{routingCommand::Connection{
                                          personal.id, connectionSetting::Concurrency{3}}}));
    EXPECT_EQ(QApplication::focusWidget(), &concurrency) << "the keyboard is on " << focusName();

    const auto top = [editor](const QWidget& widget) { return widget.mapTo(editor, QPoint(0, 0)).y(); };
    const int concurrencyTop = top(editor->concurrency());
    const std::size_t sent = worker.commands.size();
    priority.setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&priority, "1500");
    QTest::keyClick(&priority, Qt::Key_Return);
    drain(io);
    scrolled();
    EXPECT_EQ(worker.commands.size(), sent);
    EXPECT_TRUE(editor->priority().refusal().isVisible());
    EXPECT_EQ(top(editor->concurrency()), concurrencyTop) << "the refusal pushed the box below down";
}

// Types over the box's number from the keyboard.
void typeInto(QSpinBox& field, const char* typed) {
    field.setFocus();
    QCoreApplication::processEvents();
    field.selectAll();
    QTest::keyClicks(&field, typed);
}

// The editor's result line says what the last act did: its "Saved" goes once the user acts again
// in the editor, and a number that a box refuses is never shown beside it.
TEST_F(AdvancedPageFixture, AConnectionsSavedGoesAtTheNextEditAndNeverStandsBesideARefusal) {
    AccountContext personal = samples::account(1, "acct-personal");
    personal.surfaces = {AgentExecutionSurface::desktop};
    ui::ExecutionConnectionEditorView* editor = shownEditor(personal);
    ASSERT_NE(editor, nullptr);
    const QLabel& result = editor->result();
    const struct {
        const char* name;
        std::function<void()> act;
        const ui::NumberBox* refusing; // the box that says why, if any
    } cases[] = {
        {"a priority beyond the range, left with Tab",
         [&] {
             typeInto(editor->priority().field(), "99999");
             QTest::keyClick(&editor->priority().field(), Qt::Key_Tab);
         },
         &editor->priority()},
        {"concurrent tasks beyond the range, with Return",
         [&] {
             typeInto(editor->concurrency().field(), "9");
             QTest::keyClick(&editor->concurrency().field(), Qt::Key_Return);
         },
         &editor->concurrency()},
        {"a keystroke in the label", [&] { QTest::keyClicks(&editor->label(), "s"); }, nullptr},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        editor->enabled().click();
        drain(io);
        ASSERT_EQ(result.text(), "Saved");
        ASSERT_TRUE(result.isVisible());

        each.act();
        drain(io);
        EXPECT_FALSE(result.isVisible() && result.text() == "Saved") << "an earlier \"Saved\" still shows";
        if (each.refusing) {
            EXPECT_TRUE(each.refusing->refusal().isVisible());
            if (each.refusing == &editor->priority())
                testing::saveScreenshot(*page, "settings-advanced-priority-refused");
        }
    }
}

// The timing group's save status says what the last act there did: its "Saved" goes once the user
// types again in the group, and a countdown that its box refuses is never shown beside it.
TEST_F(AdvancedPageFixture, TheTimingsSavedGoesAtTheNextEditAndNeverStandsBesideARefusal) {
    page->timingGroup().setExpanded(true);
    ui::AdvancedTimingSection& timing = page->timing();
    const QLabel& saved = *timing.findChild<QLabel*>("settings-save-message");
    const struct {
        const char* name;
        std::function<void()> act;
        bool refused;
    } cases[] = {
        {"a keystroke in the retry delay", [&] { QTest::keyClicks(&timing.retryMinutes, "5"); }, false},
        {"a keystroke in the interval", [&] { QTest::keyClicks(&timing.pollSeconds, "1"); }, false},
        {"a countdown beyond the range, with Return",
         [&] {
             typeInto(timing.countdown.field(), "99");
             QTest::keyClick(&timing.countdown.field(), Qt::Key_Return);
         },
         true},
    };
    int minutes = 20;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        timing.retryMinutes.setText(QString::number(++minutes));
        QTest::keyClick(&timing.retryMinutes, Qt::Key_Return);
        drain(io);
        ASSERT_EQ(savedSettings()->codexContinuationRetryMinutes, minutes);
        ASSERT_EQ(saved.text(), "Saved");
        ASSERT_TRUE(saved.isVisible());

        each.act();
        drain(io);
        EXPECT_FALSE(saved.isVisible()) << "an earlier \"Saved\" still shows";
        EXPECT_EQ(timing.countdown.refusal().isVisible(), each.refused);
    }
    testing::saveScreenshot(*page, "settings-advanced-countdown-refused-after-save");
}

TEST_F(AdvancedPageFixture, TimingIsSavedAsOneChangeWhenBothValuesAreValid) {
    page->timingGroup().setExpanded(true);
    ui::AdvancedTimingSection& timing = page->timing();
    EXPECT_EQ(timing.retryMinutes.text().toStdString(),
              std::to_string(runtime->settings().get().codexContinuationRetryMinutes));
    EXPECT_EQ(timing.pollSeconds.text(), "2.0");

    // A valid retry with an invalid interval saves neither.
    timing.retryMinutes.setText("+5");
    timing.pollSeconds.setText("nan");
    QTest::keyClick(&timing.pollSeconds, Qt::Key_Return);
    drain(io);
    EXPECT_TRUE(timing.fieldError.isVisible());
    EXPECT_EQ(timing.fieldError.text(),
              "Use 1\u20131440 minutes and a 1\u201310 second interval. The saved schedule is unchanged.");
    EXPECT_NE(runtime->settings().get().codexContinuationRetryMinutes, 5);
    testing::saveScreenshot(*page, "settings-advanced-timing-refused");

    // Leaving the retry field for the interval field commits both.
    timing.pollSeconds.setText("5");
    timing.retryMinutes.setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(timing.retryMinutes.hasFocus());
    timing.pollSeconds.setFocus();
    drain(io);
    EXPECT_FALSE(timing.fieldError.isVisible());
    EXPECT_EQ(savedSettings()->codexContinuationRetryMinutes, 5);
    EXPECT_EQ(savedSettings()->pollSeconds, 5.0);
    EXPECT_EQ(timing.pollSeconds.text(), "5");

    // The countdown stepper stops at its ends and saves each step.
    timing.countdown.field().setValue(60);
    drain(io);
    timing.countdown.field().stepUp();
    drain(io);
    EXPECT_EQ(savedSettings()->countdownSeconds, 60);
    EXPECT_EQ(timing.countdown.field().text(), "Approval countdown: 60 seconds");
}

// A countdown typed into its box is saved once, as typed, when it is committed: typing 30 never
// passes through a countdown of 3 seconds. A number outside 2 to 60 is not saved, and the box
// says so; while it is typed, the box widens to show it whole, and nothing below the box moves.
TEST_F(AdvancedPageFixture, ATypedCountdownIsSavedOnceAsTypedOrTheBoxSaysWhyNot) {
    page->timingGroup().setExpanded(true);
    ui::NumberBox& countdown = page->timing().countdown;
    QSpinBox& field = countdown.field();
    std::vector<std::int64_t> taken;
    const ChangeSignal::Connection following = runtime->settings().changed().connect(
        [&] { taken.push_back(runtime->settings().get().countdownSeconds); });
    const std::int64_t before = runtime->settings().get().countdownSeconds;
    ASSERT_NE(before, 30);
    const auto type = [&](const char* typed) {
        field.setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(field.hasFocus());
        field.selectAll();
        QTest::keyClicks(&field, typed);
        drain(io);
    };

    // Leaving the box commits it, as Return does.
    type("30");
    EXPECT_TRUE(taken.empty()) << "a keystroke saved the countdown";
    page->timing().retryMinutes.setFocus();
    drain(io);
    EXPECT_EQ(taken, std::vector<std::int64_t>{30});
    EXPECT_EQ(savedSettings()->countdownSeconds, 30);
    EXPECT_EQ(field.text().toStdString(), "Approval countdown: 30 seconds");

    const ui::SettingsSaveStatus& status = page->timing().saveStatus;
    for (const char* refused : {"75", "1", "250"}) {
        SCOPED_TRACE(refused);
        QCoreApplication::processEvents();
        const QPoint statusAt = status.mapTo(page.get(), QPoint(0, 0));
        type(refused);
        QCoreApplication::processEvents();
        // A spin box made to hold this number measures the room its text needs.
        QSpinBox holding(&countdown);
        holding.hide();
        holding.setPrefix(field.prefix());
        holding.setSuffix(field.suffix());
        holding.setRange(0, QString(refused).toInt());
        EXPECT_EQ(field.text().toStdString(), "Approval countdown: " + std::string(refused) + " seconds");
        EXPECT_GE(field.width(), holding.sizeHint().width()) << "the box cuts its text";
        EXPECT_EQ(status.mapTo(page.get(), QPoint(0, 0)), statusAt)
            << "the typed number moved the save status";
        QTest::keyClick(&field, Qt::Key_Return);
        drain(io);
        EXPECT_EQ(taken, std::vector<std::int64_t>{30});
        EXPECT_TRUE(countdown.refusal().isVisible());
        EXPECT_EQ(countdown.refusal().text().toStdString(),
                  "Use a whole number from 2 to 60; " + std::string(refused) + " was not saved.");
        EXPECT_EQ(field.text().toStdString(), "Approval countdown: 30 seconds") << "the countdown in force";
    }
    testing::saveScreenshot(*page, "settings-advanced-countdown-refused");

    // The next value committed is saved, and the refusal is gone.
    type("45");
    QTest::keyClick(&field, Qt::Key_Return);
    drain(io);
    EXPECT_EQ(taken, (std::vector<std::int64_t>{30, 45}));
    EXPECT_FALSE(countdown.refusal().isVisible());
}

TEST_F(AdvancedPageFixture, ARefusedRetryValueIsNotShownBesideSavedAndMovesNothing) {
    page->timingGroup().setExpanded(true);
    ui::AdvancedTimingSection& timing = page->timing();
    const QLabel& saved = *timing.findChild<QLabel*>("settings-save-message");
    timing.retryMinutes.setText("7");
    QTest::keyClick(&timing.retryMinutes, Qt::Key_Return);
    drain(io);
    ASSERT_EQ(savedSettings()->codexContinuationRetryMinutes, 7);
    EXPECT_EQ(saved.text(), "Saved");
    EXPECT_TRUE(saved.isVisible());
    QCoreApplication::processEvents();
    const QPoint countdown = timing.countdown.mapTo(page.get(), QPoint(0, 0));
    const QPoint status = timing.saveStatus.mapTo(page.get(), QPoint(0, 0));

    timing.retryMinutes.setText("1441");
    QTest::keyClick(&timing.retryMinutes, Qt::Key_Return);
    drain(io);
    EXPECT_TRUE(timing.fieldError.isVisible());
    EXPECT_FALSE(saved.isVisible()) << "\"Saved\" shown beside the refusal";
    EXPECT_EQ(savedSettings()->codexContinuationRetryMinutes, 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(timing.countdown.mapTo(page.get(), QPoint(0, 0)), countdown);
    EXPECT_EQ(timing.saveStatus.mapTo(page.get(), QPoint(0, 0)), status)
        << "the refusal moved the save status";

    // The next change that is saved is confirmed again, and the refusal is gone.
    timing.retryMinutes.setText("8");
    QTest::keyClick(&timing.retryMinutes, Qt::Key_Return);
    drain(io);
    EXPECT_FALSE(timing.fieldError.isVisible());
    EXPECT_TRUE(saved.isVisible());
    EXPECT_EQ(savedSettings()->codexContinuationRetryMinutes, 8);
}

} // namespace
} // namespace corvane::advancedPageTests
