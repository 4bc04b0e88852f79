#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/CursorHookPreviewSheet.hpp"
#include "app/ui/settings/ReasonedButton.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QProgressBar>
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
class CursorSetupModel;
} // namespace corvane

namespace corvane::ui {

// One capability of Cursor's setup: its title, the guidance the user reads and, when the
// guidance rewrote it, the raw reason below in the smallest size.
struct CursorCapabilityView final : QWidget {
    explicit CursorCapabilityView(const QString& title);

    QVBoxLayout layout{this};
    QLabel title;
    QLabel guidance;
    QLabel reason;
};

// The Cursor setup: whether Cursor's native hooks and desktop approvals are ready, the Cursor
// commands (refresh, bind the current account, verify a waiting Run prompt after a
// confirmation), Accessibility for Cursor, and the install or removal of our entries in Cursor's
// hook file after the whole resulting file was shown. Where Cursor's desktop window cannot be
// read, its approvals say so in one sentence and the two commands that need the window (verify a
// waiting Run prompt, Accessibility) are unavailable. Follows the coordinator's snapshot, the
// pause, the settings and its model.
class CursorSettingsView final : public QWidget {
public:
    // `enableAccessibility` asks the system for Accessibility access to Cursor; the runtime and the
    // coordinator outlive the view.
    CursorSettingsView(std::shared_ptr<AppRuntime> runtime,
                       std::shared_ptr<ContinuationCoordinator> coordinator,
                       boost::asio::any_io_executor main, std::function<void()> enableAccessibility,
                       PlatformReach reach = PlatformReach::thisSystem(), QWidget* parent = nullptr);
    ~CursorSettingsView() override;

    CursorSetupModel& model() const { return *model_; }
    const QLabel& readiness() const { return readiness_; }
    const QLabel& issue() const { return issue_; }
    const CursorCapabilityView& nativeHooks() const { return nativeHooks_; }
    const CursorCapabilityView& desktopApprovals() const { return desktopApprovals_; }
    QPushButton& refreshButton() { return refresh_.button(); }
    // The buttons' rows, with the reason each gives beside it while it is disabled.
    const ReasonedButton& refreshRow() const { return refresh_; }
    const ReasonedButton& useAccountRow() const { return useAccount_; }
    QPushButton& useAccountButton() { return useAccount_.button(); }
    QPushButton& accessibilityButton() { return accessibility_; }
    QPushButton& reviewPromptButton() { return reviewPrompt_.button(); }
    QPushButton& previewInstallButton() { return previewInstall_.button(); }
    QPushButton& removeButton() { return remove_.button(); }
    const QLabel& editHookNote() const { return editHookNote_; }
    const QProgressBar& progress() const { return progress_; }
    const QLabel& result() const { return result_; }
    // The preview sheet while it is open; the confirmation while a command awaits it.
    CursorHookPreviewSheet* previewSheet() const { return previewSheet_.get(); }
    ConfirmationDialog* confirmation() const { return confirmation_.get(); }

    // Draws the page again from the snapshot, the settings and the model.
    void refresh();

private:
    void showPreviewSheet();
    void showConfirmation();

    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<ContinuationCoordinator> coordinator_;
    std::shared_ptr<CursorSetupModel> model_;
    PlatformReach reach_;
    QVBoxLayout layout_{this};
    QLabel readiness_;
    QLabel guide_;
    QLabel issue_;
    CursorCapabilityView nativeHooks_{"Native hooks"};
    CursorCapabilityView desktopApprovals_{"Cursor Desktop approvals"};
    ReasonedButton refresh_{"Refresh Cursor"};
    ReasonedButton useAccount_{"Use current Cursor account"};
    QPushButton accessibility_{"Enable Cursor accessibility\u2026"};
    ReasonedButton reviewPrompt_{"Review waiting Run prompt\u2026"};
    QLabel optionalNote_;
    QLabel editHookNote_;
    ReasonedButton previewInstall_{"Preview hook installation\u2026"};
    ReasonedButton remove_{"Remove Corvane Cursor hooks"};
    QLabel outsideNote_;
    QProgressBar progress_;
    StatusLine result_; // in room kept for it from its first outcome on, so that the rows below stay put
    std::unique_ptr<CursorHookPreviewSheet> previewSheet_;
    std::unique_ptr<ConfirmationDialog> confirmation_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
