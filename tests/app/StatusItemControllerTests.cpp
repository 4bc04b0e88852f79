#include "app/ApprovalCoordinator.hpp"
#include "app/ui/StatusIconImage.hpp"
#include "app/ui/StatusItemController.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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

    void SetUp() override {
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
        save(R"({"automationPaused":true})");
        StatusItemFixture::SetUp();
    }
};

TEST_F(PausedStatusItem, MenuOffersResumeAndEveryCommandIsDisabledOnceStopping) {
    EXPECT_EQ(controller->icon(), StatusIcon::paused);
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
    EXPECT_EQ(controller->icon(), StatusIcon::running);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running");
    EXPECT_EQ(openMenu()[4], (Row{"Pause", true}));

    run(io, runtime->shutdown());
    EXPECT_EQ(openMenu(), (std::vector<Row>{{"Corvane \u00b7 Running", false},
                                            {"---", false},
                                            {"Open Dashboard", false},
                                            {"Settings\u2026", false},
                                            {"Pause", false},
                                            {"---", false},
                                            {"Quit Corvane", false}}));
}

TEST_F(StatusItemFixture, ACountdownShowsItsSecondsInTheIconAndTheToolTipWhileTheTimerRuns) {
    EXPECT_EQ(controller->icon(), StatusIcon::running);
    EXPECT_FALSE(controller->timerRunning());
    const qint64 runningIcon = controller->statusItem().icon().cacheKey();

    showPrompts({counting("late", 9), counting("early", 3.5)});
    EXPECT_EQ(controller->icon(), StatusIcon::counting);
    EXPECT_EQ(controller->title(), "4");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running (4 s)");
    EXPECT_TRUE(controller->timerRunning());
    EXPECT_NE(controller->statusItem().icon().cacheKey(), runningIcon);

    clock->advance(1);
    controller->update(); // what the timer does each second
    EXPECT_EQ(controller->title(), "3");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running (3 s)");

    showPrompts(
        {}, {{SourceID::iTermScreens, SourceHealth{sourceStatus::NeedsPermission{"Allow automation"}, {}}}});
    EXPECT_EQ(controller->icon(), StatusIcon::attention);
    EXPECT_EQ(controller->title(), "");
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running");
    EXPECT_FALSE(controller->timerRunning());

    showPrompts({});
    EXPECT_EQ(controller->icon(), StatusIcon::running);
}

// The worker's state reaches the tray through the continuation coordinator: a failed monitor or a
// work-queue problem turns the icon to attention, and a scheduled resume adds its time to the
// menu, while the tool tip keeps saying whether automation runs.
TEST_F(StatusItemFixture, TheWorkersIssuesAndTheNextResumeShowInTheIconAndTheMenu) {
    EXPECT_EQ(controller->icon(), StatusIcon::running);
    continuation->setMonitorIssue("Codex setup needs attention: codex was not found");
    EXPECT_EQ(controller->icon(), StatusIcon::attention);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running");
    EXPECT_EQ(openMenu()[1], (Row{"---", false})) << "no resume is scheduled";
    continuation->setMonitorIssue(std::nullopt);
    EXPECT_EQ(controller->icon(), StatusIcon::running);

    // Two unsent actions and one already sent: the line names the earliest unsent one.
    const Date soon = clock->now().advanced(600);
    ContinuationAction later = samples::action("codex:later", soon.advanced(3600));
    ContinuationAction first = samples::action("codex:first", soon);
    ContinuationAction sent = samples::action("codex:sent", clock->now().advanced(60));
    sent.state = ContinuationState::queued;
    WorkerSnapshot snapshot;
    snapshot.actions = {later, sent, first};
    continuation->publish(snapshot);
    EXPECT_EQ(controller->icon(), StatusIcon::running);
    const QTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(soon.unixSeconds() * 1000)).time();
    const std::string line =
        "Next resume: " + QLocale::system().toString(time, QLocale::ShortFormat).toStdString();
    const std::vector<Row> menu = openMenu();
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0], (Row{"Corvane \u00b7 Running", false}));
    EXPECT_EQ(menu[1], (Row{line, false}));
    EXPECT_EQ(menu[2], (Row{"---", false}));

    controller->menu().popup(QPoint(0, 0));
    controller->menu().adjustSize();
    testing::saveScreenshot(controller->menu(), "status-menu-next-resume");
    controller->menu().hide();

    // A work queue that reports a problem needs attention too, paused or not the tool tip says so.
    snapshot.workQueue = WorkQueueSnapshot{};
    snapshot.workQueue->issue = "The task journal could not be read";
    continuation->publish(snapshot);
    EXPECT_EQ(controller->icon(), StatusIcon::attention);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Running");
    EXPECT_EQ(openMenu()[1], (Row{line, false}));
    run(io, runtime->setPaused(true));
    EXPECT_EQ(controller->icon(), StatusIcon::paused);
    EXPECT_EQ(toolTip(), "Corvane \u2014 Paused");
    EXPECT_EQ(openMenu()[1], (Row{line, false}));
}

TEST(StatusIconImage, EveryStateAndEveryCountHasAPictureOfItsOwn) {
    testing::OffscreenApplication qt;
    const struct {
        StatusIcon icon;
        std::string title;
    } pictures[] = {{StatusIcon::paused, ""},    {StatusIcon::paused, "5"},     {StatusIcon::counting, "4"},
                    {StatusIcon::counting, "3"}, {StatusIcon::counting, "120"}, {StatusIcon::attention, ""},
                    {StatusIcon::running, ""}};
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
            EXPECT_NE(image, earlier) << "state " << static_cast<int>(icon) << " \"" << title << "\"";
        images.push_back(image);
    }
    painter.end();
    testing::saveImage(strip, "status-icons");
}

} // namespace
} // namespace corvane::ui::statusItemControllerTests
