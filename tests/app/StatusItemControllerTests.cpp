#include "app/ApprovalCoordinator.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/StatusIconImage.hpp"
#include "app/ui/StatusItemController.hpp"
#include "kit/ColorContrast.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace corvane::ui::statusItemControllerTests {
namespace {

using testing::drain;
using testing::run;

// One menu row as the user sees it: its title ("---" for a separator) and whether it is enabled.
struct Row {
    std::string title;
    bool enabled = false;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const Row& row) {
        return stream << row.title << (row.enabled ? "" : " (disabled)");
    }
};

struct StatusItemFixture : testing::RuntimeFixture {
    testing::OffscreenApplication qt;
    std::unique_ptr<StatusItemController> controller;
    // Claude Code's hook switched off, so that nothing needs attention at the start: with the
    // hook on and not yet installed, the dashboard and the tray ask for it.
    std::string settings = R"({"hooksEnabled":false})";

    void SetUp() override {
        save(settings);
        startRuntime();
        controller = std::make_unique<StatusItemController>(io.get_executor(), runtime, clock);
    }

    std::vector<Row> openMenu() {
        Q_EMIT controller->menu().aboutToShow();
        std::vector<Row> rows;
        for (const QAction* action : controller->menu().actions())
            rows.push_back(action->isSeparator() ? Row{"---", false}
                                                 : Row{action->text().toStdString(), action->isEnabled()});
        return rows;
    }

    QAction& item(const std::string& title) {
        for (QAction* action : controller->menu().actions()) {
            if (action->text().toStdString() == title)
                return *action;
        }
        throw std::runtime_error("no menu item " + title);
    }

    std::string toolTip() { return controller->statusItem().toolTip().toStdString(); }

    void showPrompts(std::vector<LivePrompt> prompts,
                     std::unordered_map<SourceID, SourceHealth> sources = {}) {
        EngineSnapshot snapshot = EngineSnapshot::empty();
        snapshot.prompts = std::move(prompts);
        snapshot.sources = std::move(sources);
        runtime->approvals()->snapshot().set(std::move(snapshot));
    }

    LivePrompt counting(const std::string& id, double secondsAway) {
        const ClockReading now = ClockReading::of(*clock);
        return testing::livePrompt(testing::hookPrompt(id), promptPhase::Counting{now.advanced(secondsAway)},
                                   now);
    }
};

struct PausedStatusItem : StatusItemFixture {
    void SetUp() override {
        settings = R"({"automationPaused":true,"hooksEnabled":false})";
        StatusItemFixture::SetUp();
    }
};

TEST_F(PausedStatusItem, MenuOffersResumeAndEveryCommandIsDisabledOnceStopping) {
    EXPECT_EQ(controller->icon(), DashboardState::paused);
    EXPECT_EQ(controller->title(), "");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Paused");
    const std::vector<Row> paused{{"Corvane \u00b7 Paused", false},
                                  {"---", false},
                                  {"Open Dashboard", false},
                                  {"Settings\u2026", false},
                                  {"Resume", true},
                                  {"---", false},
                                  {"Quit Corvane", true}};
    EXPECT_EQ(openMenu(), paused);
    EXPECT_EQ(openMenu(), paused); // built afresh, never duplicated
    EXPECT_EQ(item("Quit Corvane").shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    controller->menu().popup(QPoint(0, 0));
    controller->menu().adjustSize();
    testing::saveScreenshot(controller->menu(), "status-menu-paused");
    controller->menu().hide();

    item("Resume").trigger();
    drain(io);
    EXPECT_FALSE(runtime->isPaused().get());
    // Running again, with nothing to answer: Claude Code's hook is off and this system has no
    // iTerm2 screens to read.
    EXPECT_EQ(controller->icon(), DashboardState::off);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Automation off");
    EXPECT_EQ(openMenu()[4], (Row{"Pause", true}));

    run(io, runtime->shutdown());
    EXPECT_EQ(controller->icon(), DashboardState::stopping);
    EXPECT_EQ(openMenu(), (std::vector<Row>{{"Corvane \u00b7 Stopping", false},
                                            {"---", false},
                                            {"Open Dashboard", false},
                                            {"Settings\u2026", false},
                                            {"Pause", false},
                                            {"---", false},
                                            {"Quit Corvane", false}}));
}

TEST_F(StatusItemFixture, ACountdownShowsItsSecondsInTheIconAndTheToolTipUntilItsLastSecond) {
    // Claude Code's hook is off, and this system has no iTerm2 screens to read.
    EXPECT_EQ(controller->icon(), DashboardState::off);
    EXPECT_FALSE(controller->timerRunning());
    const qint64 offIcon = controller->statusItem().icon().cacheKey();

    showPrompts({counting("late", 9), counting("early", 3.5)});
    EXPECT_EQ(controller->icon(), DashboardState::working);
    EXPECT_EQ(controller->title(), "4");
    // What counts down first is named under the time, as the countdown panel names it.
    EXPECT_EQ(toolTip(), "Corvane \u2014 Working (0:04)\nBash: ls");
    // The icon is drawn again when the earliest countdown shows 3, half a second from now (and a
    // moment after, once it does).
    EXPECT_EQ(controller->clockDelay(), std::chrono::milliseconds(502));
    EXPECT_NE(controller->statusItem().icon().cacheKey(), offIcon);

    clock->advance(0.5);
    controller->update(); // what the timer does
    EXPECT_EQ(controller->title(), "3");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Working (0:03)\nBash: ls");
    EXPECT_EQ(controller->clockDelay(), std::chrono::milliseconds(1002));
    clock->advance(3);
    controller->update();
    EXPECT_EQ(controller->title(), "0");
    EXPECT_FALSE(controller->timerRunning()) << "0 stays until the prompt ends";

    // A source's problem while no Claude Code prompt has come shows no card on the dashboard, so
    // the tray does not ask for attention either.
    showPrompts(
        {}, {{SourceID::iTermScreens, SourceHealth{sourceStatus::NeedsPermission{"Allow automation"}, {}}}});
    EXPECT_EQ(controller->icon(), DashboardState::off);
    EXPECT_EQ(controller->title(), "");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Automation off");
    EXPECT_FALSE(controller->timerRunning());

    showPrompts({});
    EXPECT_EQ(controller->icon(), DashboardState::off);
}

// The icon, the first row of the menu and the tool tip say the state that the dashboard's badge
// shows at the same moment, through every state the runtime passes: the tray never says
// "Running" beside "Automation off" or "Needs attention". A countdown's seconds are drawn in the
// icon of whatever state it is in.
TEST_F(StatusItemFixture, TheIconAndTheFirstRowSayTheDashboardsStateInEachOfItsStates) {
    std::shared_ptr<testing::Spawned<HookDecision>> decision;
    WorkerSnapshot scanned;
    scanned.lastScan = clock->now();
    WorkerSnapshot scheduled = scanned;
    scheduled.actions = {samples::action("codex:later", clock->now().advanced(600))};
    const struct {
        const char* change;
        std::function<void()> make;
        DashboardState state;
        std::string title;
    } steps[] = {
        {"nothing on: Claude Code's hook off, no iTerm2 screens here", [] {}, DashboardState::off, ""},
        {"resuming on, the worker not yet heard from",
         [&] {
             ASSERT_TRUE(
                 run(io, runtime->updateSettings([](AppSettings& s) { s.codexContinuationEnabled = true; })));
         },
         DashboardState::starting, ""},
        {"the worker's first scan", [&] { continuation->publish(scanned); }, DashboardState::ready, ""},
        {"a resume scheduled", [&] { continuation->publish(scheduled); }, DashboardState::waiting, ""},
        {"a prompt counting down",
         [&] {
             decision = testing::spawn(io, runtime->engine()->requestDecision(testing::hookPrompt("hook|p"),
                                                                              testing::hookDeadline));
             drain(io);
         },
         DashboardState::working, "5"},
        {"the Codex monitor fails",
         [&] { continuation->setMonitorIssue("Codex setup needs attention: codex was not found"); },
         DashboardState::attention, "5"},
        {"paused, which holds the prompt", [&] { run(io, runtime->setPaused(true)); }, DashboardState::paused,
         ""},
        {"stopping", [&] { run(io, runtime->shutdown()); }, DashboardState::stopping, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        const std::string state(rawValue(step.state));
        EXPECT_EQ(runtime->dashboardPresentation(clock->now()).state, step.state);
        EXPECT_EQ(controller->icon(), step.state);
        EXPECT_EQ(controller->title(), step.title);
        EXPECT_EQ(openMenu().front(), (Row{"Corvane \u00b7 " + state, false}));
        EXPECT_TRUE(toolTip().starts_with("Corvane \u2014 " + state)) << toolTip();
    }
    EXPECT_TRUE(decision->done) << "the prompt ends with the runtime";
}

// The worker's state reaches the tray through the continuation coordinator: with resuming on, a
// failed monitor is a card on the dashboard and turns the icon to attention, named in the tool tip
// and the menu; a scheduled resume adds its time to the menu in the dashboard's format (the
// locale's short time, in the user's zone).
TEST_F(StatusItemFixture, TheWorkersIssuesAndTheNextResumeShowInTheIconAndTheMenu) {
    const testing::ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
    const testing::ScopedEnvironment zone("TZ", "UTC");
    ASSERT_TRUE(run(io, runtime->updateSettings([](AppSettings& s) { s.codexContinuationEnabled = true; })));
    // Resuming is on and the worker has not answered yet.
    EXPECT_EQ(controller->icon(), DashboardState::starting);
    continuation->setMonitorIssue("Codex setup needs attention: codex was not found");
    EXPECT_EQ(controller->icon(), DashboardState::attention);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Needs attention\nCodex needs attention");
    std::vector<Row> menu = openMenu();
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[1], (Row{"Codex needs attention", false}));
    EXPECT_EQ(menu[2], (Row{"---", false})) << "no resume is scheduled";
    continuation->setMonitorIssue(std::nullopt);
    EXPECT_EQ(controller->icon(), DashboardState::starting);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Starting");

    // Two unsent actions and one already sent: the line names the earliest unsent one, due at
    // 02:56:40 UTC (the clock reads 02:46:40 on 1 January 2001).
    const Date soon = clock->now().advanced(600);
    ContinuationAction later = samples::action("codex:later", soon.advanced(3600));
    ContinuationAction first = samples::action("codex:first", soon);
    ContinuationAction sent = samples::action("codex:sent", clock->now().advanced(60));
    sent.state = ContinuationState::queued;
    WorkerSnapshot snapshot;
    snapshot.actions = {later, sent, first};
    continuation->publish(snapshot);
    EXPECT_EQ(controller->icon(), DashboardState::waiting);
    const std::string line = "Next resume: 02:56";
    menu = openMenu();
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0], (Row{"Corvane \u00b7 Waiting", false}));
    EXPECT_EQ(menu[1], (Row{line, false}));
    EXPECT_EQ(menu[2], (Row{"---", false}));

    controller->menu().popup(QPoint(0, 0));
    controller->menu().adjustSize();
    testing::saveScreenshot(controller->menu(), "status-menu-next-resume");
    controller->menu().hide();

    // The work queue stays closed in this release: the dashboard shows no card for its problem,
    // so neither does the tray.
    snapshot.workQueue = WorkQueueSnapshot{};
    snapshot.workQueue->issue = "The task journal could not be read";
    continuation->publish(snapshot);
    EXPECT_EQ(controller->icon(), DashboardState::waiting);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Waiting");
    EXPECT_EQ(openMenu()[1], (Row{line, false}));
    run(io, runtime->setPaused(true));
    EXPECT_EQ(controller->icon(), DashboardState::paused);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Paused");
    EXPECT_EQ(openMenu()[1], (Row{line, false}));
}

// The tray and the dashboard read one state: the tray asks for attention exactly when the
// dashboard does, and carries the titles of the dashboard's cards in its tool tip and menu.
struct FirstStartStatusItem : StatusItemFixture {
    void SetUp() override {
        settings = "{}"; // as on a first start: the hook on, and not yet in Claude Code's settings
        StatusItemFixture::SetUp();
    }

    // The dashboard's presentation of this moment, and what the tray shows of it.
    void expectTheTrayToAgreeWithTheDashboard(const std::vector<std::string>& titles) {
        const DashboardPresentation dashboard = runtime->dashboardPresentation(clock->now());
        std::vector<std::string> cards;
        for (const DashboardIssue& issue : dashboard.issues)
            cards.push_back(issue.title);
        EXPECT_EQ(cards, titles);
        EXPECT_EQ(dashboard.state == DashboardState::attention, !titles.empty());
        EXPECT_EQ(controller->icon(), dashboard.state);
        const std::string state(rawValue(dashboard.state));
        std::string expected = "Corvane \u2014 " + state;
        for (const std::string& title : titles)
            expected += "\n" + title;
        EXPECT_EQ(toolTip(), expected);
        const std::vector<Row> menu = openMenu();
        ASSERT_GT(menu.size(), titles.size() + 1);
        EXPECT_EQ(menu[0], (Row{"Corvane \u00b7 " + state, false}));
        for (std::size_t index = 0; index < titles.size(); ++index)
            EXPECT_EQ(menu[index + 1], (Row{titles[index], false}));
        EXPECT_EQ(menu[titles.size() + 1], (Row{"---", false}));
    }
};

TEST_F(FirstStartStatusItem, AsksForAttentionExactlyWhenTheDashboardDoes) {
    {
        SCOPED_TRACE("first start, the hook not set up");
        expectTheTrayToAgreeWithTheDashboard({"Claude Code's hook is not set up"});
    }
    ASSERT_TRUE(run(io, runtime->updateSettings([](AppSettings& s) { s.hooksEnabled = false; })));
    {
        SCOPED_TRACE("codex on PATH, no daemon, resuming off");
        continuation->setMonitorIssue("Codex setup needs attention: the Codex daemon is not running");
        expectTheTrayToAgreeWithTheDashboard({});
    }
    ASSERT_TRUE(run(io, runtime->updateSettings([](AppSettings& s) { s.codexContinuationEnabled = true; })));
    {
        SCOPED_TRACE("the same, with resuming on");
        expectTheTrayToAgreeWithTheDashboard({"Codex needs attention"});
    }
}

// The menu's text rows are disabled items, which styles draw faded; they are drawn in a colour
// that reads at 4.5:1 on the background the menu is painted with, in a light and a dark palette.
TEST_F(StatusItemFixture, TheMenusTextRowsReadInTheLightAndTheDarkPalette) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QPalette dark;
    for (const auto& [role, color] : {std::pair{QPalette::Window, QColor(0x32, 0x32, 0x32)},
                                      {QPalette::Base, QColor(0x24, 0x24, 0x24)},
                                      {QPalette::Button, QColor(0x32, 0x32, 0x32)},
                                      {QPalette::WindowText, QColor(Qt::white)},
                                      {QPalette::Text, QColor(Qt::white)},
                                      {QPalette::ButtonText, QColor(Qt::white)}})
        dark.setColor(role, color);
    // Disabled items as a dark theme fades them: #828282 on the menu's #272727 reads at 3.9:1.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x82, 0x82, 0x82));
    const QPalette original = QApplication::palette();
    const std::pair<const char*, QPalette> palettes[] = {{"light", fusion->standardPalette()},
                                                         {"dark", dark}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        QCoreApplication::processEvents(); // the change of theme reaches the widgets
        openMenu();
        QMenu& menu = controller->menu();
        menu.popup(QPoint(0, 0));
        menu.adjustSize();
        const QImage picture = menu.grab().toImage();
        testing::saveScreenshot(menu, std::string("status-menu-") + name);
        const QRect row = menu.actionGeometry(menu.actions().front());
        const QColor background = picture.pixelColor(row.right() - 2, row.center().y());
        const QColor text = menu.palette().color(QPalette::Disabled, QPalette::Text);
        const HexColor ground{background.redF(), background.greenF(), background.blueF(), 1};
        const HexColor drawn =
            ColorContrast::over({text.redF(), text.greenF(), text.blueF(), text.alphaF()}, ground);
        EXPECT_GE(ColorContrast::ratio(drawn, ground), ColorContrast::smallTextMinimum)
            << text.name(QColor::HexArgb).toStdString() << " on " << background.name().toStdString();
        menu.hide();
    }
    QApplication::setPalette(original);
}

TEST(StatusIconImage, EveryStateAndEveryCountHasAPictureOfItsOwn) {
    testing::OffscreenApplication qt;
    // Every state of the dashboard alone, then with a countdown's seconds in it.
    const struct {
        DashboardState icon;
        std::string title;
    } pictures[] = {
        {DashboardState::starting, ""}, {DashboardState::off, ""},        {DashboardState::ready, ""},
        {DashboardState::waiting, ""},  {DashboardState::working, ""},    {DashboardState::attention, ""},
        {DashboardState::paused, ""},   {DashboardState::stopping, ""},   {DashboardState::working, "4"},
        {DashboardState::working, "3"}, {DashboardState::working, "120"}, {DashboardState::attention, "4"},
        {DashboardState::paused, "5"}};
    constexpr int side = 32;
    QPixmap strip(side * static_cast<int>(std::size(pictures)), side);
    strip.fill(Qt::darkGray);
    QPainter painter(&strip);
    std::vector<QImage> images;
    for (const auto& [icon, title] : pictures) {
        const QPixmap picture = statusIconImage(icon, title).pixmap(side, side);
        ASSERT_FALSE(picture.isNull());
        painter.drawPixmap(side * static_cast<int>(images.size()), 0, picture);
        const QImage image = picture.toImage();
        for (const QImage& earlier : images)
            EXPECT_NE(image, earlier) << rawValue(icon) << " \"" << title << "\"";
        images.push_back(image);
    }
    painter.end();
    testing::saveImage(strip, "status-icons");
}

} // namespace
} // namespace corvane::ui::statusItemControllerTests
