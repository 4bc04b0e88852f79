#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "app/ui/settings/SettingBinding.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "app/ui/settings/SettingsSaveStatus.hpp"
#include "kit/ChangeSignal.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {
class AppRuntime;
class ContinuationCoordinator;
} // namespace corvane

namespace corvane::ui {

// The Automation page: the switches of the routine automations (resuming Codex after usage
// limits, Cursor's Run prompts, Claude Code's permission prompts), each a saved setting, and the
// ways to where each is set up.
class AutomationPage final : public QWidget {
public:
    // Opens the Advanced page at a setup section; opens the Accounts page.
    using Setup = std::function<void(SetupSection)>;
    using Accounts = std::function<void()>;

    // The runtime and the coordinator outlive the page.
    AutomationPage(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<ContinuationCoordinator> continuation,
                   boost::asio::any_io_executor main, Setup setup, Accounts accounts,
                   QWidget* parent = nullptr);

    SettingsPage& frame() { return frame_; }
    QCheckBox& codexSwitch() { return codex_; }
    QCheckBox& cursorSwitch() { return cursor_; }
    QCheckBox& claudeSwitch() { return claude_; }
    const QLabel& codexNote() const { return codexNote_; }
    const QLabel& cursorLine() const { return cursorLine_; }
    const QLabel& cursorDesktopNote() const { return cursorDesktopNote_; }
    QPushButton& manageAllowanceButton() { return manageAllowance_; }
    QPushButton& reviewCursorButton() { return reviewCursor_; }
    QPushButton& setUpClaudeButton() { return setUpClaude_; }

private:
    // The lines that follow the worker's snapshot: the allowance note and the Cursor status.
    void showSnapshotLines();
    // The Claude Code setup button's title, which follows whether the hook answers.
    void showClaudeSetupTitle();

    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<ContinuationCoordinator> continuation_;
    QVBoxLayout layout_{this};
    SettingsPage frame_;
    QVBoxLayout contentLayout_{&frame_.content()};
    QLabel resumeHeading_;
    QLabel resumeText_;
    WrappingCheckBox codex_{"Codex"};
    QLabel codexNote_;
    QPushButton manageAllowance_{"Manage allowance"};
    QLabel approveHeading_;
    QLabel approveText_;
    WrappingCheckBox cursor_;
    QLabel cursorLine_;
    QLabel cursorDesktopNote_; // what the Cursor switch does and does not do on this system
    QPushButton reviewCursor_{"Review Cursor checks"};
    QFrame divider_;
    WrappingCheckBox claude_{"Claude Code permissions"};
    QLabel claudeNote_;
    QPushButton setUpClaude_;
    QLabel independenceNote_;
    SettingsSaveStatus saveStatus_;
    SettingBinding codexBinding_;
    SettingBinding cursorBinding_;
    SettingBinding claudeBinding_;
    ChangeSignal::Connection snapshotChanged_;
    std::vector<ChangeSignal::Connection> hookObservations_;
};

} // namespace corvane::ui
