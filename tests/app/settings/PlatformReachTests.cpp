// What a Linux user sees of the desktop roads that need the Mac: iTerm2's sessions, Cursor's
// desktop window and the restart of the Codex desktop app. Each control of such a road is absent or
// shows as unavailable with one sentence, no button offers what cannot happen here, and the
// dashboard counts only what can run.
#include "app/ApprovalCoordinator.hpp"
#include "app/DashboardNavigation.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "app/presentation/settings/AutomationPresentation.hpp"
#include "app/presentation/settings/TimingEntry.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "app/ui/settings/AdvancedDiagnosticsView.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/AutomationPage.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "app/ui/settings/CursorSettingsView.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace corvane::platformReachTests {
namespace {

using testing::drain;

struct PlatformReachFixture : testing::SettingsPagesFixture {
    void SetUp() override {
        if constexpr (PlatformReach::thisSystem().terminalScreens ||
                      PlatformReach::thisSystem().desktopControls ||
                      PlatformReach::thisSystem().codexDesktopApp)
            GTEST_SKIP() << "this system reads terminal screens and desktop windows and runs the Codex app";
        SettingsPagesFixture::SetUp();
    }
};

// The visible, enabled buttons of a view: what it offers to press.
std::vector<std::string> offeredButtons(const QWidget& view) {
    std::vector<std::string> offered;
    for (const QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&view) && button->isEnabled())
            offered.push_back(button->text().toStdString());
    }
    return offered;
}

// The visible texts of a view's labels that name iTerm2 or Cursor's desktop window.
std::vector<std::string> labelsNaming(const QWidget& view, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        const std::string text = label->text().toStdString();
        if (!label->isVisibleTo(&view))
            continue;
        for (const std::string& name : names) {
            if (text.find(name) != std::string::npos) {
                found.push_back(text);
                break;
            }
        }
    }
    return found;
}

TEST_F(PlatformReachFixture, EveryControlOfARoadThatCannotRunHereSaysSoAndOffersNothing) {
    ui::ClaudeSetupView claude(runtime, io.get_executor());
    claude.screensGroup().setExpanded(true);
    claude.hooksGroup().setExpanded(true);
    claude.resize(560, 700);
    claude.show();
    ui::CursorSettingsView cursorSetup(runtime, coordinator, io.get_executor(),
                                       [] { ADD_FAILURE() << "asked"; });
    cursorSetup.resize(560, 760);
    cursorSetup.show();
    ui::AutomationPage automation(
        runtime, coordinator, io.get_executor(), [](SetupSection) {}, [] {});
    automation.resize(700, 900);
    automation.show();
    const std::shared_ptr<AdvancedDiagnosticActions> codexTools =
        AdvancedDiagnosticActions::create(io.get_executor(), coordinator, runtime->isPaused(), clock);
    ui::AdvancedDiagnosticsView diagnostics(codexTools, *runtime->setup(), ui::DashboardDialogs{});
    diagnostics.resize(560, 900);
    diagnostics.show();
    // Compatibility mode, where the Mac offers to restart the Codex desktop app.
    worker.state.connection = "Compatibility mode: local session history";
    // Cursor approvals on, automation running: on the Mac the Run prompt could be reviewed now.
    testing::run(io, runtime->saveCursorSettings(false, true));
    worker.state.cursor = CursorSnapshot{};
    worker.state.cursor->accountID = "cursor-account";
    publish();
    drain(io);

    const std::string screens(terminalScreensUnavailableText);
    const std::string window(desktopControlsUnavailableText);
    const std::string codexApp(codexDesktopAppUnavailableText);
    struct Control {
        const char* name;
        std::function<const QWidget&()> widget;
        std::string text; // what it reads
    };
    const std::vector<Control> controls{
        {"the iTerm2 sentence", [&]() -> const QWidget& { return claude.screens().note; }, screens},
        {"Cursor's desktop approvals",
         [&]() -> const QWidget& { return cursorSetup.desktopApprovals().guidance; }, window},
        {"the Cursor switch, which answers what Cursor's hooks bring",
         [&]() -> const QWidget& { return automation.cursorSwitch(); }, "Cursor permission prompts"},
        {"the Cursor switch's sentence", [&]() -> const QWidget& { return automation.cursorDesktopNote(); },
         std::string(*AutomationPresentation::cursorDesktopNote())},
        {"the Codex desktop restart's sentence",
         [&]() -> const QWidget& { return diagnostics.diagnostics().restartUnavailable; }, codexApp},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        const QWidget& widget = control.widget();
        EXPECT_TRUE(widget.isVisible());
        EXPECT_TRUE(widget.isEnabled());
        const auto* label = qobject_cast<const QLabel*>(&widget);
        const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        EXPECT_EQ((label ? label->text() : button->text()).toStdString(), control.text);
    }
    // What reads or presses Cursor's window is not there at all.
    EXPECT_FALSE(cursorSetup.accessibilityButton().isVisibleTo(&cursorSetup));
    EXPECT_FALSE(cursorSetup.reviewPromptButton().isVisibleTo(&cursorSetup));
    // Nor is anything of iTerm2's group but its sentence: not even its switch, on in the settings.
    ASSERT_TRUE(runtime->settings().get().iTermScreensEnabled);
    std::vector<const QWidget*> screensShown;
    for (const QWidget* part : claude.screens().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (part->isVisibleTo(&claude))
            screensShown.push_back(part);
    EXPECT_EQ(screensShown, std::vector<const QWidget*>{&claude.screens().note});

    // Nothing offers to control iTerm2 or Cursor's window, and only the sentences name them.
    const std::set<std::string> nothingHere{
        "Allow Corvane to control iTerm2\u2026", "Open Privacy Settings\u2026",
        "Enable Cursor accessibility\u2026", "Review waiting Run prompt\u2026",
        "Connect Codex desktop status\u2026"};
    for (const QWidget* view :
         std::initializer_list<const QWidget*>{&claude, &cursorSetup, &automation, &diagnostics}) {
        for (const std::string& offered : offeredButtons(*view))
            EXPECT_FALSE(nothingHere.contains(offered)) << offered;
    }
    EXPECT_EQ(labelsNaming(claude, {"iTerm2"}), std::vector<std::string>{screens});
    EXPECT_EQ(labelsNaming(automation, {"iTerm2", "SSH"}), std::vector<std::string>{});
    EXPECT_EQ(labelsNaming(cursorSetup, {"Run prompt", "Accessibility"}), std::vector<std::string>{});
    EXPECT_EQ(labelsNaming(diagnostics, {"desktop", "Desktop", "socket"}), std::vector<std::string>{});
    // Nor does the restart's confirmation open, however it is asked for.
    codexTools->reviewRestart();
    EXPECT_FALSE(codexTools->reviewConnection().get());
    testing::saveScreenshot(claude, "claude-setup-on-linux");
    testing::saveScreenshot(cursorSetup, "cursor-setup-on-linux");
    testing::saveScreenshot(diagnostics, "codex-diagnostics-on-linux");

    // The Claude Code switch follows the hook alone: iTerm2's setting covers nothing here.
    testing::run(io, runtime->updateSettings([](AppSettings& settings) {
        settings.hooksEnabled = false;
        settings.iTermScreensEnabled = true;
    }));
    EXPECT_FALSE(automation.claudeSwitch().isChecked());
}

// The screen check interval paces only the reading of terminal screens: it is not offered, and a
// refused retry delay speaks of the delay alone, while the interval saved is kept.
TEST_F(PlatformReachFixture, TheTimingGroupOffersNoScreenCheckInterval) {
    DashboardNavigation navigation;
    ui::AdvancedPage page(runtime, coordinator, navigation, io.get_executor(), [] {});
    page.timingGroup().setExpanded(true);
    page.resize(720, 700);
    page.show();
    ui::AdvancedTimingSection& timing = page.timing();
    EXPECT_FALSE(timing.pollSeconds.isVisibleTo(&page));
    EXPECT_EQ(labelsNaming(page, {"Screen check", "second interval"}), std::vector<std::string>{});

    const double interval = runtime->settings().get().pollSeconds;
    timing.retryMinutes.setText("0");
    page.commitTiming();
    drain(io);
    EXPECT_TRUE(timing.fieldError.isVisible());
    EXPECT_EQ(timing.fieldError.text().toStdString(), TimingEntry::invalidRetryMessage);
    timing.retryMinutes.setText("12");
    page.commitTiming();
    drain(io);
    EXPECT_FALSE(timing.fieldError.isVisible());
    EXPECT_EQ(savedSettings()->codexContinuationRetryMinutes, 12);
    EXPECT_EQ(savedSettings()->pollSeconds, interval);
}

// The overview counts what can run: no SSH coverage, and no local coverage either until Claude
// Code's settings hold the hook, to which it points.
TEST_F(PlatformReachFixture, TheOverviewCountsOnlyTheHookAndPointsToItsInstall) {
    ASSERT_TRUE(runtime->settings().get().iTermScreensEnabled);
    ASSERT_TRUE(runtime->settings().get().hooksEnabled);
    runtime->setup()->refresh();
    ASSERT_EQ(runtime->setup()->hookState().get(), ClaudeHookInstaller::State::notInstalled);
    DashboardPresentation overview = runtime->dashboardPresentation(clock->now());
    EXPECT_EQ(overview.claude, "Hook not set up");
    ASSERT_FALSE(overview.issues.empty());
    const DashboardIssue& hook = overview.issues.back();
    EXPECT_EQ(hook.id, "claude-hook");
    EXPECT_EQ(hook.detail,
              "Claude Code asks Corvane about its prompts once the hook is in its settings: "
              "App \u203a Advanced \u203a Claude Code setup \u203a Local terminal coverage \u203a "
              "Install\u2026");
    EXPECT_EQ(hook.route, DashboardRoute::advanced);
    EXPECT_EQ(hook.actionTitle, "Set up Claude Code");

    runtime->setup()->hookState().set(ClaudeHookInstaller::State::installed);
    overview = runtime->dashboardPresentation(clock->now());
    EXPECT_EQ(overview.claude, "Local terminals");
    EXPECT_TRUE(std::ranges::none_of(
        overview.issues, [](const DashboardIssue& issue) { return issue.id.starts_with("claude"); }));
}

} // namespace
} // namespace corvane::platformReachTests
