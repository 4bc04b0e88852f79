#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/HookPlanSheet.hpp"
#include "app/ui/settings/SettingBinding.hpp"
#include "app/ui/settings/SettingsRow.hpp"
#include "kit/ChangeSignal.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {
class AppRuntime;
}

namespace corvane::ui {

// The "SSH and iTerm2 coverage" group's content.
struct ClaudeScreensSection final : QWidget {
    ClaudeScreensSection();

    QVBoxLayout layout{this};
    WrappingCheckBox enabled{"Include iTerm2 sessions and SSH"};
    SettingsRow status{"Status"};
    SettingsRow automation{"Automation"};
    WrappingCheckBox observeOnly{"Observe only \u2014 count down and record, never type"};
    QLabel note;
};

// The "Local terminal coverage" group's content.
struct ClaudeHookSection final : QWidget {
    ClaudeHookSection();

    QVBoxLayout layout{this};
    WrappingCheckBox enabled{"Include local permission hooks"};
    SettingsRow status{"Status"};
    SettingsRow hook{"Hook"};
    StatusLine selfTest; // its room kept while the hook is installed
    QLabel note;
};

// How Claude Code's permission prompts reach Corvane: reading iTerm2 sessions (also over SSH),
// and the local permission hook, each in a group of its own with its source's health; the hook
// is installed after a review of the planned change and removed after a confirmation. Where
// iTerm2's sessions cannot be read, their group holds one sentence saying so and why, and none of
// its controls. Follows the runtime's settings, the approval engine's snapshot and the setup
// coordinator.
class ClaudeSetupView final : public QWidget {
public:
    ClaudeSetupView(std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                    PlatformReach reach = PlatformReach::thisSystem(), QWidget* parent = nullptr);

    CollapsibleGroup& screensGroup() { return screensGroup_; }
    CollapsibleGroup& hooksGroup() { return hooksGroup_; }
    ClaudeScreensSection& screens() { return screens_; }
    ClaudeHookSection& hooks() { return hooks_; }
    const QLabel& message() const { return message_; }
    // The review sheet, while a plan is under review; the removal question, while one is asked.
    HookPlanSheet* planSheet() const { return planSheet_.get(); }
    ConfirmationDialog* removalQuestion() const { return removalQuestion_.get(); }

private:
    void refresh();
    void press(std::size_t rowButton, bool automationRow);
    void showPlan();
    void showRemoval();

    std::shared_ptr<AppRuntime> runtime_;
    boost::asio::any_io_executor main_;
    QVBoxLayout layout_{this};
    CollapsibleGroup screensGroup_;
    CollapsibleGroup hooksGroup_;
    ClaudeScreensSection& screens_; // the groups' contents
    ClaudeHookSection& hooks_;
    // The coordinator's outcome in room kept for two lines from its first report on, so that the
    // groups below stay put when a later install or removal reports.
    StatusLine message_{2};

    PlatformReach reach_;
    std::optional<SettingBinding> screensBinding_; // only where the screens can be read
    SettingBinding observeOnlyBinding_;
    SettingBinding hooksBinding_;
    std::unique_ptr<HookPlanSheet> planSheet_;
    std::unique_ptr<ConfirmationDialog> removalQuestion_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
