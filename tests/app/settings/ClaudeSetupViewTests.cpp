#include "app/ApprovalCoordinator.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace corvane::claudeSetupViewTests {
namespace {

using testing::drain;

// Corvane 1.0's entries under PermissionRequest and Stop, which an install removes.
const std::string firstReleaseSettings =
    R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"/old/CorvaneHook --corvane-hook-v1"}]}],)"
    R"("PermissionRequest":[{"hooks":[{"type":"command","command":"/old/CorvaneHook --corvane-hook-v1"}]}]}})";

struct ClaudeSetupFixture : testing::RuntimeFixture {
    testing::OffscreenApplication application;
    std::unique_ptr<ui::ClaudeSetupView> view;

    void SetUp() override {
        save(R"({"automationPaused":false})");
        testing::writeScript(folder / "bundle" / "corvane-hook",
                             "#!/bin/sh\n[ \"$1\" = --self-test ] && exit 0\nexit 1\n");
        startRuntime();
        // The desktop roads as the Mac has them; tests/app/settings/PlatformReachTests.cpp shows this
        // system's.
        view = std::make_unique<ui::ClaudeSetupView>(runtime, io.get_executor(), PlatformReach::mac());
        view->resize(560, 640);
        view->show();
    }
    void TearDown() override {
        view.reset();
        RuntimeFixture::TearDown();
    }

    std::filesystem::path settingsFile() const { return folder / "claude" / "settings.json"; }
    std::string settingsText() const {
        std::ifstream file(settingsFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    void writeSettings(const std::string& text) const {
        std::filesystem::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }
    QPushButton& hookButton(std::size_t index) { return view->hooks().hook.button(index); }
};

TEST_F(ClaudeSetupFixture, TheHookIsInstalledAfterItsReviewAndTested) {
    writeSettings(firstReleaseSettings);
    runtime->setup()->refresh();
    EXPECT_FALSE(view->screensGroup().isExpanded());
    EXPECT_FALSE(view->hooksGroup().isExpanded());
    view->hooksGroup().setExpanded(true);
    EXPECT_EQ(hookButton(0).text(), "Replace Corvane 1.0's hooks\u2026");
    EXPECT_FALSE(hookButton(1).isVisible());
    EXPECT_FALSE(view->hooks().selfTest.isVisible());

    hookButton(0).click();
    ASSERT_TRUE(view->planSheet());
    EXPECT_TRUE(view->planSheet()->isVisible());
    EXPECT_EQ(view->planSheet()->width(), ui::HookPlanSheet::sheetWidth);
    EXPECT_EQ(view->planSheet()->removal().text(),
              "Remove Corvane's old entries from: PermissionRequest, Stop.");
    EXPECT_EQ(view->planSheet()->command().command().toStdString(),
              runtime->setup()->hookPlan().get()->added);
    EXPECT_EQ(view->planSheet()->note().text(),
              "Other hooks and settings are left as they are. The current file is copied once to Corvane's "
              "folder first.");
    testing::saveScreenshot(*view->planSheet(), "claude-setup-hook-plan");

    view->planSheet()->installButton().click();
    EXPECT_EQ(view->planSheet(), nullptr);
    EXPECT_NE(settingsText(), firstReleaseSettings);
    EXPECT_EQ(view->message().text(),
              "Installed. Sessions started from now on use it; restart running agents to pick it up.");
    EXPECT_EQ(hookButton(0).text(), "Test");
    EXPECT_EQ(hookButton(1).text(), "Remove");
    ASSERT_TRUE(testing::runUntil(io, [&] { return view->hooks().selfTest.isVisible(); }));
    EXPECT_EQ(view->hooks().selfTest.text(), "The hook reached Corvane.");
    testing::saveScreenshot(*view, "claude-setup-installed");
}

// The review opens with Install ready for Return, which writes the hook; Escape writes nothing.
TEST_F(ClaudeSetupFixture, ReturnInTheReviewInstallsAndEscapeCancels) {
    writeSettings(firstReleaseSettings);
    hookButton(0).click();
    ASSERT_TRUE(view->planSheet());
    QTest::keyClick(view->planSheet()->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(view->planSheet(), nullptr);
    EXPECT_EQ(settingsText(), firstReleaseSettings);

    hookButton(0).click();
    ASSERT_TRUE(view->planSheet());
    ui::HookPlanSheet& sheet = *view->planSheet();
    EXPECT_EQ(sheet.focusWidget(), &sheet.installButton());
    EXPECT_TRUE(sheet.installButton().isDefault());
    QTest::keyClick(sheet.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->planSheet(), nullptr);
    EXPECT_NE(settingsText(), firstReleaseSettings);
    EXPECT_EQ(hookButton(1).text(), "Remove");
}

TEST_F(ClaudeSetupFixture, AFileChangedAfterTheReviewIsLeftAloneAndTheSheetStays) {
    hookButton(0).click();
    ASSERT_TRUE(view->planSheet());
    EXPECT_FALSE(view->planSheet()->removal().isVisible());
    // There is no file to copy yet: the sheet says that installing creates it.
    EXPECT_EQ(view->planSheet()->note().text(),
              "Claude Code has no settings file yet: Corvane creates it with this hook alone.");
    writeSettings(firstReleaseSettings);

    view->planSheet()->installButton().click();
    EXPECT_EQ(view->message().text(), "Claude settings changed while Corvane was updating them. Try again.");
    ASSERT_TRUE(view->planSheet());
    EXPECT_EQ(settingsText(), firstReleaseSettings);

    // Cancelling ends the review and writes nothing.
    view->planSheet()->cancelButton().click();
    EXPECT_EQ(view->planSheet(), nullptr);
    EXPECT_FALSE(runtime->setup()->hookPlan().get());
    EXPECT_EQ(settingsText(), firstReleaseSettings);
}

TEST_F(ClaudeSetupFixture, RemovingAsksFirstAndCancellingLeavesTheFileAsItWas) {
    hookButton(0).click();
    view->planSheet()->installButton().click();
    const std::string installed = settingsText();

    hookButton(1).click(); // "Remove"
    ASSERT_TRUE(view->removalQuestion());
    EXPECT_TRUE(
        view->removalQuestion()->message().text().contains(QString::fromStdString(settingsFile().string())));
    testing::saveScreenshot(*view->removalQuestion(), "claude-setup-removal-question");
    view->removalQuestion()->cancelButton().click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->removalQuestion(), nullptr);
    EXPECT_EQ(settingsText(), installed);

    hookButton(1).click();
    ASSERT_TRUE(view->removalQuestion());
    view->removalQuestion()->findChild<QPushButton*>("hookRemoval.remove")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->message().text(), "Removed Corvane's hook from Claude Code's settings.");
    EXPECT_EQ(hookButton(0).text(), "Install\u2026");
    EXPECT_EQ(hookButton(0).objectName(), "sources.installHook");
    EXPECT_FALSE(view->hooks().selfTest.isVisible());
}

TEST_F(ClaudeSetupFixture, SourcesShowTheirHealthAndTheSwitchesFollowTheSettings) {
    view->screensGroup().setExpanded(true);
    drain(io);
    // The runtime has no terminal here: the screen source has no entry, which reads "Off".
    EXPECT_FALSE(runtime->approvals()->snapshot().get().sources.contains(SourceID::iTermScreens));
    EXPECT_EQ(view->screens().status.badge().text(), "Off");
    // The hook source listens, but Claude Code has no hook to ask it with: no green here.
    EXPECT_EQ(view->hooks().status.badge().text(), "Hook not set up");
    EXPECT_EQ(view->hooks().status.badge().style(), ui::StatusBadge::Style::warning);
    hookButton(0).click();
    view->planSheet()->installButton().click();
    EXPECT_EQ(view->hooks().status.badge().style(), ui::StatusBadge::Style::success);
    // Paused, the hook's badge says so at once, and its working sentence returns on resume.
    const QString listening = view->hooks().status.badge().text();
    testing::run(io, runtime->setPaused(true));
    EXPECT_EQ(view->hooks().status.badge().text(), "Paused");
    EXPECT_EQ(view->hooks().status.badge().style(), ui::StatusBadge::Style::secondary);
    testing::run(io, runtime->setPaused(false));
    EXPECT_EQ(view->hooks().status.badge().text(), listening);
    // The fixture's permission check answers "unknown": the row offers to ask.
    EXPECT_EQ(view->screens().automation.button(0).objectName(), "sources.allowAutomation");
    EXPECT_EQ(view->screens().automation.button(0).text(), "Allow Corvane to control iTerm2\u2026");

    const bool observeOnly = runtime->settings().get().iTermObserveOnly;
    view->screens().observeOnly.click();
    drain(io);
    EXPECT_EQ(runtime->settings().get().iTermObserveOnly, !observeOnly);
    EXPECT_EQ(view->screens().observeOnly.isChecked(), !observeOnly);
    testing::saveScreenshot(*view, "claude-setup-screens");
}

// A status says what is true now: switching hook answering makes an earlier test's result stale,
// so it goes; a failure names the switch by its label; the Status follows the switch. And on a
// narrow page, where the source's sentence takes two lines, nothing below the switch moves. The
// view leaves no gap below its groups before any outcome; once the install has reported, the
// outcome's room stays, so that the groups below do not move at the next report.
TEST_F(ClaudeSetupFixture, SwitchingHookAnsweringForgetsTheTestAndMovesNothing) {
    view->resize(300, 900);
    view->hooksGroup().setExpanded(true);
    drain(io);
    ui::ClaudeHookSection& hooks = view->hooks();
    const auto top = [this](const QWidget& widget) { return widget.mapTo(view.get(), QPoint()).y(); };
    const auto heightAsked = [this] {
        ui::settleLayouts(*view);
        return view->heightForWidth(view->width());
    };
    const int unreported = heightAsked();
    ui::settleLayouts(*view);
    EXPECT_EQ(unreported, view->hooksGroup().geometry().bottom() + 1) << "room is kept below the groups";
    EXPECT_FALSE(view->message().isVisible());
    hookButton(0).click();
    view->planSheet()->installButton().click();
    ASSERT_TRUE(testing::runUntil(io, [&] { return hooks.selfTest.isVisible(); }));
    EXPECT_EQ(hooks.selfTest.text(), "The hook reached Corvane.");
    EXPECT_TRUE(view->message().isVisible());
    const int reported = heightAsked();
    EXPECT_GT(reported, unreported);
    // A new plan clears the outcome, and its room stays.
    runtime->setup()->prepareHookPlan();
    EXPECT_FALSE(view->message().isVisible());
    EXPECT_EQ(heightAsked(), reported) << "the groups below would move";
    runtime->setup()->hookPlan().set(std::nullopt);
    EXPECT_GE(hooks.status.badge().height(), 2 * hooks.status.badge().fontMetrics().height())
        << "the source's sentence takes two lines here";
    testing::saveScreenshot(*view, "claude-setup-hooks-on-narrow");

    // Clicks the switch; what lies below it is where it was.
    const auto switchAnswering = [&] {
        ui::settleLayouts(*view);
        const int hookRow = top(hooks.hook);
        const int note = top(hooks.note);
        hooks.enabled.click();
        drain(io);
        ui::settleLayouts(*view);
        EXPECT_EQ(top(hooks.hook), hookRow);
        EXPECT_EQ(top(hooks.note), note);
    };
    switchAnswering();
    EXPECT_FALSE(runtime->settings().get().hooksEnabled);
    EXPECT_FALSE(hooks.selfTest.isVisible()) << "measured while hook answering was on";
    EXPECT_EQ(hooks.status.badge().text(), "Off");
    testing::saveScreenshot(*view, "claude-setup-hooks-off-narrow");

    // A test that fails while answering is off names the switch that turns it on.
    testing::writeScript(folder / "bundle" / "corvane-hook", "#!/bin/sh\nexit 1\n");
    testing::writeScript(runtime->setup()->paths().helper(), "#!/bin/sh\nexit 1\n");
    hookButton(0).click(); // "Test"
    ASSERT_TRUE(testing::runUntil(io, [&] { return hooks.selfTest.isVisible(); }));
    EXPECT_EQ(hooks.selfTest.text(),
              "The hook did not reach Corvane: \u201cInclude local permission hooks\u201d is off.");

    switchAnswering();
    EXPECT_TRUE(runtime->settings().get().hooksEnabled);
    EXPECT_FALSE(hooks.selfTest.isVisible()) << "measured while hook answering was off";
    EXPECT_EQ(hooks.status.badge().style(), ui::StatusBadge::Style::success);
}

} // namespace
} // namespace corvane::claudeSetupViewTests
