#include "app/ApprovalCoordinator.hpp"
#include "app/ui/CountdownPanelController.hpp"
#include "app/ui/CountdownPanelRing.hpp"
#include "app/ui/CountdownPanelText.hpp"
#include "app/ui/CountdownPanelView.hpp"
#include "domain/approval/Agent.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/approval/Surface.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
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
    void count(const std::string& id, const std::string& summary = "Bash: ls",
               const std::string& label = "Terminal", std::optional<std::size_t> moreLines = std::nullopt) {
        const AgentPrompt prompt{
            .id = PromptID{"hook|" + id},
            .source = SourceID::hooks,
            .agent = Agent::claudeCode,
            .channel = Channel::hook,
            .surface = surface::Terminal{"Terminal", std::nullopt},
            .label = label,
            .summary = summary,
            .family = PromptFamily::command,
            .wholeCommand = moreLines ? std::optional(WholeCommand{.text = summary, .moreLines = *moreLines})
                                      : std::nullopt};
        decisions.push_back(
            testing::spawn(io, runtime->engine()->requestDecision(prompt, testing::hookDeadline)));
        drain(io);
    }

    std::vector<std::string> counting() const {
        std::vector<std::string> ids;
        for (const auto& prompt : runtime->approvals()->countingPrompts())
            ids.push_back(prompt.id().rawValue);
        return ids;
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
    std::vector<QString> texts;
    for (const QWidget* widget : panel().findChildren<QWidget*>()) {
        if (const auto* text = dynamic_cast<const ui::CountdownPanelText*>(widget))
            texts.push_back(text->text());
    }
    EXPECT_NE(std::ranges::find(texts, "Bash: grep -rn \"<b>\" src/"), texts.end());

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

// However long the summary and the label, and however much the summary leaves out, the panel
// keeps its size and its Cancel stays where the pointer is; the lines left out are said.
TEST_F(CountdownPanelFixture, ALongTextMovesNeitherThePanelNorItsCancel) {
    const auto cancelPlace = [this] {
        const auto buttons = cancelButtons();
        return buttons.size() == 1 ? buttons[0]->mapToGlobal(QPoint()) : QPoint(-1, -1);
    };
    const auto texts = [this] {
        std::vector<std::string> all;
        for (const QWidget* widget : panel().findChildren<QWidget*>()) {
            if (const auto* text = dynamic_cast<const ui::CountdownPanelText*>(widget))
                all.push_back(text->text().toStdString());
        }
        return all;
    };
    count("1");
    const QRect frame = panel().geometry();
    const QPoint cancel = cancelPlace();
    runtime->approvals()->cancel(PromptID{"hook|1"});
    drain(io);

    const std::string longSummary = "Bash: " + std::string(113, 'x') + "\u2026";
    const std::string longLabel = "Terminal \u00b7 " + std::string(100, 'w');
    count("2", longSummary, longLabel, 4);
    EXPECT_EQ(panel().geometry(), frame);
    EXPECT_EQ(cancelPlace(), cancel);
    EXPECT_EQ(texts(), (std::vector<std::string>{longSummary, "+4 more lines \u00b7 " + longLabel}));
    testing::saveScreenshot(panel(), "countdown-panel-long-command");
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
