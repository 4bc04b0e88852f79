#pragma once

#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "app/ui/settings/SettingBinding.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "app/ui/settings/SettingsRow.hpp"
#include "app/ui/settings/SettingsSaveStatus.hpp"
#include "kit/ChangeSignal.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <vector>

namespace corvane {
class AppRuntime;
class ContinuationCoordinator;
class GeneralSettingsModel;

namespace platform {
class LoginItem;
}
} // namespace corvane

namespace corvane::ui {

// The General page: opening at login, the floating approval countdown, keeping the computer
// awake on AC power while continued work waits, and how the window, the menu-bar item and their
// keyboard shortcuts behave.
class GeneralPage final : public QWidget {
public:
    // The shortcuts the dashboard window binds, shown in the platform's own words.
    static QKeySequence pauseShortcut() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P); }
    static QKeySequence settingsShortcut() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
    static QKeySequence quitShortcut() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

    // The runtime, the coordinator and the login item outlive the page.
    GeneralPage(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<ContinuationCoordinator> continuation,
                std::shared_ptr<platform::LoginItem> loginItem, boost::asio::any_io_executor main,
                QWidget* parent = nullptr);
    ~GeneralPage() override;

    SettingsPage& frame() { return frame_; }
    GeneralSettingsModel& model() const { return *model_; }
    QCheckBox& loginSwitch() { return login_; }
    const QLabel& loginStatus() const { return loginStatus_; }
    QCheckBox& countdownSwitch() { return countdownPanel_; }
    QCheckBox& keepAwakeSwitch() { return keepAwake_; }
    const QLabel& awakeStatus() const { return awakeStatus_; }
    const QLabel& keepAwakeNote() const { return keepAwakeNote_; }
    SettingsRow& shortcutRow(std::size_t index) { return shortcuts_.at(index); }

private:
    void refresh();

    std::shared_ptr<ContinuationCoordinator> continuation_;
    std::shared_ptr<GeneralSettingsModel> model_;
    QVBoxLayout layout_{this};
    SettingsPage frame_;
    QVBoxLayout contentLayout_{&frame_.content()};
    WrappingCheckBox login_{"Open at login"};
    StatusLine loginStatus_;
    QFrame divider_;
    WrappingCheckBox countdownPanel_{"Show floating approval countdown"};
    QLabel countdownNote_;
    WrappingCheckBox keepAwake_;
    StatusLine awakeStatus_;
    QLabel keepAwakeNote_;
    QLabel windowHeading_;
    QLabel windowText_;
    std::array<SettingsRow, 3> shortcuts_{SettingsRow("Pause / resume"), SettingsRow("Settings"),
                                          SettingsRow("Quit")};
    SettingsSaveStatus saveStatus_;
    SettingBinding countdownBinding_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
