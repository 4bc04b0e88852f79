/*
 * Lays out the General page and ties its switches to the settings behind them. Clicks on the login
 * and keep-awake switches go to model_, while the countdown switch is tied to its setting by
 * countdownBinding_. Changes in the model or the coordinator's snapshot run refresh(), which
 * copies the state into the two switches and their status lines.
 */
#include "app/ui/settings/GeneralPage.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/settings/GeneralSettingsModel.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/core/PlatformWording.hpp"

#include <QSignalBlocker>

namespace corvane::ui {

// The coordinator is moved into continuation_ first, and the model is then made from that member,
// not from the emptied parameter. The binding takes countdownPanel_ by reference, so the switch
// must be declared before it.
GeneralPage::GeneralPage(std::shared_ptr<AppRuntime> runtime,
                         std::shared_ptr<ContinuationCoordinator> continuation,
                         std::shared_ptr<platform::LoginItem> loginItem, boost::asio::any_io_executor main,
                         QWidget* parent)
    : QWidget(parent)
    , continuation_(std::move(continuation))
    , model_(GeneralSettingsModel::create(std::move(loginItem), continuation_, main))
    , frame_("General", qText(platformText("How Corvane behaves on this Mac.")), std::make_unique<QWidget>())
    , saveStatus_(runtime, main)
    , countdownBinding_(countdownPanel_, runtime, main, &AppSettings::showsCountdownPanel) {
    setObjectName("general-page");
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&frame_);
    divider_.setFrameShape(QFrame::HLine);
    divider_.setFrameShadow(QFrame::Sunken);
    // The status lines are in the caption font from the start: the room they keep while hidden
    // is the room they take when they show.
    showCaption(loginStatus_, QString());
    showCaption(awakeStatus_, QString());
    showCaption(countdownNote_, "Cancel or pause before an approval is sent.");
    keepAwake_.setText(qText(platformText("Keep this Mac awake on AC while waiting")));
    showCaption(keepAwakeNote_,
                qText(platformText("Does not unlock the Mac or keep an inactive Mac account available.")));
    showHeadline(windowHeading_, qText(platformText("Window & menu bar")));
    showLine(windowText_,
             qText(platformText(
                 "Close hides the window. Reopen it from the menu bar. Quit stops automation gracefully "
                 "and preserves accepted turns.")),
             SettingsTone::secondary);
    // The keys stand in the order of the titles in shortcuts_: pause, settings, quit. Changing one
    // order without the other would label a shortcut wrongly.
    const std::array<QKeySequence, 3> keys{pauseShortcut(), settingsShortcut(), quitShortcut()};
    for (std::size_t index = 0; index < shortcuts_.size(); ++index) {
        // NativeText writes the keys as the platform does: Qt::CTRL with Q reads Ctrl+Q on Windows
        // and shows the Command sign on a Mac.
        shortcuts_[index].setValueText(keys[index].toString(QKeySequence::NativeText));
        shortcuts_[index].value().show();
    }
    login_.setCheckable(true);
    keepAwake_.setCheckable(true);

    // The frame was given an empty widget as its content; this layout fills it.
    contentLayout_.setContentsMargins(0, 0, 0, 0);
    contentLayout_.setSpacing(8);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             &login_, &loginStatus_, &divider_, &countdownPanel_, &countdownNote_, &keepAwake_, &awakeStatus_,
             &keepAwakeNote_, &windowHeading_, &windowText_, &shortcuts_[0], &shortcuts_[1], &shortcuts_[2],
             &saveStatus_})
        contentLayout_.addWidget(widget);

    // Only the user's clicks change anything; showing a value never does.
    QObject::connect(&login_, &QCheckBox::clicked, this,
                     [this](bool checked) { model_->setLaunchAtLogin(checked); });
    QObject::connect(&keepAwake_, &QCheckBox::clicked, this,
                     [this](bool checked) { model_->saveKeepAwake(checked); });
    // The snapshot is watched as well as the model, because the keep-awake switch takes its value
    // from there.
    for (ChangeSignal* signal : {&model_->launchAtLogin().changed(), &model_->loginStatus().changed(),
                                 &model_->awakeStatus().changed(), &continuation_->snapshot().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    refresh();
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::refresh() {
    {
        // The switch is silenced while it is set, so that a value being shown is not taken for a
        // change.
        const QSignalBlocker quiet(login_);
        login_.setChecked(model_->launchAtLogin().get());
    }
    // A status only once a change of the switch did something: "Saved" says what just happened.
    const auto& login = model_->loginStatus().get();
    // Without a status the line is only hidden; its old text stays until the next status replaces
    // it.
    loginStatus_.setVisible(login.has_value());
    if (login)
        showCaption(loginStatus_, QString::fromStdString(*login));

    const auto& snapshot = continuation_->snapshot().get();
    // Until a first snapshot arrives the setting is unknown, so the switch is hidden instead of
    // shown as off.
    keepAwake_.setVisible(snapshot.has_value());
    if (snapshot) {
        const QSignalBlocker quiet(keepAwake_);
        keepAwake_.setChecked(snapshot->configuration.keepAwakeOnAC);
    }
    const auto& awake = model_->awakeStatus().get();
    awakeStatus_.setVisible(awake.has_value());
    // The tone depends on the exact text: "Saved" is shown in the secondary tone and any other
    // status in orange. Rewording that status in the model would turn it orange here.
    if (awake)
        showCaption(awakeStatus_, QString::fromStdString(*awake),
                    *awake == "Saved" ? SettingsTone::secondary : SettingsTone::orange);
}

} // namespace corvane::ui
