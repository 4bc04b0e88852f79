#include "app/ApprovalCoordinator.hpp"
#include "app/ui/CountdownPanelController.hpp"
#include "app/ui/CountdownPanelRing.hpp"
#include "app/ui/CountdownPanelView.hpp"
#include "app/ui/CountdownText.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

namespace corvane::countdownPanelControllerTests {
namespace {

using testing::drain;

struct CountdownPanelFixture : testing::RuntimeFixture {
    testing::OffscreenApplication application;
    QRect area{100, 40, 1200, 800};
    std::vector<QRect> tray; // what the panel keeps clear of
    std::vector<std::shared_ptr<testing::Spawned<HookDecision>>> decisions;
    std::unique_ptr<ui::CountdownPanelController> controller;

    void SetUp() override {
        startRuntime();
        controller = std::make_unique<ui::CountdownPanelController>(
            runtime, ui::CountdownPanelController::Options{.clock = clock,
                                                           .availableArea = [this] { return area; },
                                                           .keptClear = [this] { return tray; }});
    }

    void TearDown() override {
        controller.reset();
        RuntimeFixture::TearDown();
    }

    ui::CountdownPanelView& panel() { return controller->panel(); }

    // A Claude Code prompt starts counting down.
    void count(const AgentPrompt& prompt) {
        decisions.push_back(
            testing::spawn(io, runtime->engine()->requestDecision(prompt, testing::hookDeadline)));
        drain(io);
    }
    void count(const std::string& id, const std::string& summary = "Bash: ls",
               const std::string& label = "Terminal") {
        count(testing::hookPrompt("hook|" + id, PromptFamily::command, summary, label));
    }

    // Places the panel for the state now, and lets the next turns of the event loop bring what
    // scrolls in it up to date.
    void update() {
        controller->update();
        QCoreApplication::processEvents();
    }

    // The panel's texts, from top to bottom.
    std::vector<std::string> texts() {
        std::vector<std::string> all;
        for (const QWidget* widget : panel().findChildren<QWidget*>()) {
            if (const auto* text = dynamic_cast<const ui::CountdownText*>(widget))
                all.push_back(text->text().toStdString());
        }
        return all;
    }

    std::vector<std::string> counting() const {
        std::vector<std::string> ids;
        for (const auto& prompt : runtime->approvals()->countingPrompts())
            ids.push_back(prompt.id().rawValue);
        return ids;
    }

    // The rows' whole commands from top to bottom.
    std::vector<std::reference_wrapper<ui::CommandLineText>> commands() {
        std::vector<std::reference_wrapper<ui::CommandLineText>> shown;
        for (QWidget* widget : panel().findChildren<QWidget*>()) {
            if (auto* command = dynamic_cast<ui::CommandLineText*>(widget); command && !command->isHidden())
                shown.emplace_back(*command);
        }
        std::ranges::sort(
            shown, {}, [](const ui::CommandLineText& command) { return command.mapToGlobal(QPoint()).y(); });
        return shown;
    }

    // The Cancel buttons from top to bottom.
    std::vector<QPushButton*> cancelButtons() {
        auto buttons = panel().findChildren<QPushButton*>("panel.cancel");
        std::ranges::sort(buttons, {}, [](QPushButton* button) { return button->mapToGlobal(QPoint()).y(); });
        return {buttons.begin(), buttons.end()};
    }

    bool setPanelSetting(bool on) {
        return testing::run(
            io, runtime->updateSettings([on](AppSettings& settings) { settings.showsCountdownPanel = on; }));
    }
};

TEST_F(CountdownPanelFixture, CancelSendsACancelForThatRowsPrompt) {
    count("1", "Bash: grep -rn \"<b>\" src/", "Terminal · ~/src/corvane");
    count("2", "Edit: src/app/ui/CountdownPanelController.cpp, replacing the placement of the panel",
          "iTerm2 · claude");
    ASSERT_EQ(counting(), (std::vector<std::string>{"hook|1", "hook|2"}));
    auto buttons = cancelButtons();
    ASSERT_EQ(buttons.size(), 2u);
    testing::saveScreenshot(panel(), "countdown-panel-two-rows");
    // Agent text is shown as it is, markup included.
    const std::vector<std::string> shown = texts();
    EXPECT_NE(std::ranges::find(shown, "Bash: grep -rn \"<b>\" src/"), shown.end());

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    drain(io);
    EXPECT_EQ(counting(), std::vector<std::string>{"hook|1"});
    ASSERT_TRUE(decisions[1]->done);
    EXPECT_EQ(decisions[1]->value, HookDecision::noDecision);
    EXPECT_FALSE(decisions[0]->done);
    // The cancelled prompt's row is gone; the other keeps its button.
    EXPECT_EQ(cancelButtons(), std::vector<QPushButton*>{buttons[0]});
}

TEST_F(CountdownPanelFixture, ShowsOnlyWhileTheSettingAllowsAndAPromptCounts) {
    EXPECT_FALSE(panel().isVisible());
    count("1");
    EXPECT_TRUE(panel().isVisible());
    // Shown without taking the keyboard from the window the user works in.
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_TRUE(panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel().windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    ASSERT_TRUE(setPanelSetting(false));
    EXPECT_FALSE(panel().isVisible());
    count("2");
    EXPECT_FALSE(panel().isVisible());
    ASSERT_TRUE(setPanelSetting(true));
    EXPECT_TRUE(panel().isVisible());

    // At most three rows, for the prompts seen first.
    count("3");
    count("4");
    EXPECT_EQ(cancelButtons().size(), 3u);

    for (const char* id : {"hook|1", "hook|2", "hook|3", "hook|4"})
        runtime->approvals()->cancel(PromptID{id});
    drain(io);
    EXPECT_TRUE(counting().empty());
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(CountdownPanelFixture, SitsSixteenPointsFromTheTopRightOfTheAvailableArea) {
    count("1");
    const QRect frame = panel().geometry();
    EXPECT_EQ(frame.width(), 340);
    EXPECT_EQ(frame.x() + frame.width(), area.x() + area.width() - 16);
    EXPECT_EQ(frame.y(), area.y() + 16);
    EXPECT_GT(frame.height(), 0);

    // A panel dragged away returns to its corner at the next change; a second row makes it taller
    // from the same corner.
    panel().move(10, 500);
    count("2");
    EXPECT_EQ(panel().geometry().topLeft(), frame.topLeft());
    EXPECT_GT(panel().height(), frame.height());

    // Another screen arrangement places it anew at the next change.
    area = QRect(0, 0, 800, 600);
    count("3");
    EXPECT_EQ(panel().geometry().topLeft(), QPoint(800 - 340 - 16, 16));
}

// However long the command and the label, the row's ring and Cancel stay where they are for a
// short command, beside its first line, and the panel grows down from its corner to show it all.
// On an area too short for it the panel takes the room there is and only the command scrolls,
// inside its row, the ring, the texts and Cancel in view above it; the next second keeps the place
// scrolled to. With the tray's menu open where the panel would grow, it moves aside and stays
// inside the area.
TEST_F(CountdownPanelFixture, AsItsTextGrowsItsCancelStaysBesideItsFirstLineAndItsCommandScrollsPastTheArea) {
    const auto placeOf = [this](const char* what) {
        for (QWidget* widget : panel().findChildren<QWidget*>()) {
            if ((what == std::string("ring") && dynamic_cast<ui::CountdownPanelRing*>(widget) != nullptr) ||
                widget->objectName() == what)
                return widget->mapToGlobal(QPoint());
        }
        return QPoint(-1, -1);
    };
    count(testing::hookPrompt("hook|1"));
    const QRect frame = panel().geometry();
    const QPoint cancel = placeOf("panel.cancel");
    const QPoint ring = placeOf("ring");
    runtime->approvals()->cancel(PromptID{"hook|1"});
    drain(io);

    std::string command = "set -e";
    for (int line = 2; line <= 30; ++line)
        command += "\nrm -rf build/cache-" + std::to_string(line);
    const std::string label = "Terminal \u00b7 " + std::string(100, 'w');
    const AgentPrompt prompt = testing::bashPrompt("hook|2", command, label);
    count(prompt);
    EXPECT_EQ(panel().geometry().topLeft(), frame.topLeft());
    EXPECT_EQ(panel().width(), frame.width());
    EXPECT_GT(panel().height(), 30 * panel().fontMetrics().height() / 2) << "the command is shown";
    EXPECT_EQ(placeOf("panel.cancel"), cancel);
    EXPECT_EQ(placeOf("ring"), ring);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Bash: set -e", "+29 more lines \u00b7 " + label}));
    const QScrollBar& rows = *panel().scroller().verticalScrollBar();
    ui::CommandLineText& shown = commands().at(0);
    QScrollBar& lines = *shown.verticalScrollBar();
    EXPECT_EQ(lines.maximum(), 0) << "the command fits";
    // Nothing in it, the command least of all, takes the keyboard from the agent's window.
    for (const QWidget* widget : panel().findChildren<QWidget*>())
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->metaObject()->className();
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    testing::saveScreenshot(panel(), "countdown-panel-long-command");

    area.setHeight(400);
    update();
    EXPECT_EQ(panel().geometry(), QRect(frame.topLeft(), QSize(frame.width(), 400 - 2 * 16)));
    EXPECT_EQ(rows.maximum(), 0) << "the rows scroll as a whole";
    EXPECT_GT(lines.maximum(), 0);
    EXPECT_EQ(placeOf("panel.cancel"), cancel);
    EXPECT_EQ(placeOf("ring"), ring);
    lines.setValue(lines.maximum());
    // The Cancel and the command's end in view together.
    for (const QWidget* shownWhole : std::initializer_list<const QWidget*>{cancelButtons().at(0), &shown})
        EXPECT_EQ(shownWhole->visibleRegion(), QRegion(shownWhole->rect()))
            << shownWhole->metaObject()->className();
    testing::saveScreenshot(panel(), "countdown-panel-long-command-scrolls");
    clock->advance(1);
    update();
    EXPECT_EQ(lines.value(), lines.maximum()) << "the second's update scrolled back";

    const QRect icon(area.right() - 24, area.top(), 24, 24);
    const QRect menu(area.right() - 200, area.top() + 24, 200, 130);
    tray = {icon, menu};
    update();
    EXPECT_FALSE(panel().geometry().intersects(icon));
    EXPECT_FALSE(panel().geometry().intersects(menu));
    EXPECT_TRUE(area.contains(panel().geometry()));
}

// Three prompts count down, two of them long commands, on an area too short for their commands:
// each row's head stays in view, the short command shows whole and the long ones share the rest of
// the room. On an area too short even for the heads and a few lines of each command, the rows
// scroll inside the panel, each command keeping its fewest lines, the first row's Cancel in view.
TEST_F(CountdownPanelFixture, SeveralRowsShareTheRoomBesideTheirHeads) {
    std::string longCommand = "set -e";
    for (int line = 2; line <= 40; ++line)
        longCommand += "\nrm -rf build/cache-" + std::to_string(line);
    count(testing::bashPrompt("hook|1", longCommand));
    count(testing::bashPrompt("hook|2", "make\nmake install"));
    count(testing::bashPrompt("hook|3", longCommand));
    area.setHeight(500);
    update();
    ASSERT_EQ(commands().size(), 3u);
    const QRect room = area.adjusted(16, 16, -16, -16);
    EXPECT_TRUE(room.contains(panel().geometry()));
    EXPECT_EQ(panel().height(), room.height());
    EXPECT_EQ(panel().scroller().verticalScrollBar()->maximum(), 0) << "the rows scroll as a whole";
    const ui::CommandLineText& shortCommand = commands()[1];
    EXPECT_EQ(shortCommand.verticalScrollBar()->maximum(), 0) << "the short command scrolls";
    EXPECT_GE(shortCommand.height(), shortCommand.heightForWidth(shortCommand.width()));
    for (const std::size_t index : {0u, 2u}) {
        EXPECT_GT(commands()[index].get().verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(commands()[index].get().height(), commands()[0].get().height()) << "an unequal share";
    }
    for (QPushButton* cancel : cancelButtons())
        EXPECT_EQ(cancel->visibleRegion(), QRegion(cancel->rect()));
    testing::saveScreenshot(panel(), "countdown-panel-three-rows-share");

    area.setHeight(220);
    update();
    EXPECT_EQ(panel().height(), 220 - 2 * 16);
    EXPECT_GT(panel().scroller().verticalScrollBar()->maximum(), 0);
    for (const ui::CommandLineText& command : commands())
        EXPECT_GE(command.height(), std::min(command.heightForWidth(command.width()),
                                             ui::CommandLineText::fewestLines * command.lineHeight()));
    QPushButton& first = *cancelButtons().at(0);
    EXPECT_EQ(first.visibleRegion(), QRegion(first.rect()));
    testing::saveScreenshot(panel(), "countdown-panel-three-rows-scroll");
}

// The tray's menu opens where the panel sits: the panel moves below it while it is open, so that
// its Cancel stays in view, and returns to its corner once the menu closes.
TEST_F(CountdownPanelFixture, MovesClearOfTheTraysOpenMenuAndBack) {
    count("1");
    const QPoint corner = panel().geometry().topLeft();
    const QRect icon(area.right() - 24, area.top(), 24, 24);
    const QRect menu(area.right() - 200, area.top() + 24, 200, 130);
    tray = {icon, menu};
    controller->update();
    const QRect moved = panel().geometry();
    EXPECT_FALSE(moved.intersects(icon));
    EXPECT_FALSE(moved.intersects(menu));
    EXPECT_EQ(moved.top(), menu.bottom() + 1 + 16);
    EXPECT_EQ(moved.right(), corner.x() + 340 - 1) << "still at the right edge";
    ASSERT_EQ(cancelButtons().size(), 1u);
    EXPECT_FALSE(menu.contains(cancelButtons()[0]->mapToGlobal(cancelButtons()[0]->rect().center())));

    tray = {icon};
    controller->update();
    EXPECT_EQ(panel().geometry().top(), icon.bottom() + 1 + 16);
    tray.clear();
    controller->update();
    EXPECT_EQ(panel().geometry().topLeft(), corner);
}

// The panel wakes when a row's time left turns to its next second, just after it, and sleeps
// once nothing counts.
TEST_F(CountdownPanelFixture, TheTimeLeftFallsAtEachSecondWhileShown) {
    count("1");
    const auto timeLeft = [this] {
        for (QWidget* widget : panel().findChildren<QWidget*>()) {
            if (const auto* ring = dynamic_cast<const ui::CountdownPanelRing*>(widget))
                return ring->ring().timeLeft;
        }
        return std::string("no ring");
    };
    EXPECT_EQ(timeLeft(), "0:05");
    EXPECT_EQ(controller->clockDelay(), std::chrono::milliseconds(1002));

    clock->advance(0.25);
    controller->update();
    EXPECT_EQ(timeLeft(), "0:05");
    EXPECT_EQ(controller->clockDelay(), std::chrono::milliseconds(752)) << "the same second, not a second on";
    clock->advance(0.75);
    controller->update();
    EXPECT_EQ(timeLeft(), "0:04");

    runtime->approvals()->cancel(PromptID{"hook|1"});
    drain(io);
    EXPECT_EQ(controller->clockDelay(), std::nullopt);
}

} // namespace
} // namespace corvane::countdownPanelControllerTests
