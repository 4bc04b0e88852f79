/*
 * Shows how the last settings save went and lets the user send a failed one again. Two
 * subscriptions on the runtime, one for the save message and one for the error, both end in
 * refresh(), which redraws the labels and the button from the runtime's values and saved_.
 * Retrying only starts a save; its result comes back through the same subscriptions.
 */
#include "app/ui/settings/SettingsSaveStatus.hpp"

#include "app/runtime/AppRuntime.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane::ui {

SettingsSaveStatus::SettingsSaveStatus(std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                                       QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , main_(std::move(main)) {
    setObjectName("settings-save-status");
    setAccessibleName("Settings save status");
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(5);
    for (QLabel* label : std::initializer_list<QLabel*>{&message_, &error_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(DesignFonts::caption2(font()));
        layout_.addWidget(label);
    }
    message_.setObjectName("settings-save-message");
    error_.setObjectName("settings-save-error");
    error_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    retry_.setObjectName("settings-save-retry");
    retry_.setText(QString::fromUtf8(retryText.data(), static_cast<qsizetype>(retryText.size())));
    layout_.addWidget(&retry_, 0, Qt::AlignLeft);
    layout_.addStretch(1);
    QObject::connect(&retry_, &QPushButton::clicked, this, [this] { retrySave(); });

    // The message changes ("Saving…", then the outcome) only when a save changes the settings.
    // A save that begins while the line is out of sight (another page, a folded group) is no
    // change made beside it: its outcome is not confirmed here.
    messageChanged_ = runtime_->settingsSaveMessage().changed().connect([this] {
        // A save begun in sight sets saved_, and its outcome leaves it set if the line is still in
        // sight. Begun out of sight it clears saved_, and an outcome arriving after the line came
        // into view does not set it again. An outcome arriving out of sight clears it too.
        if (runtime_->settingsSaveMessage().get() == SettingsEditor::savingMessage || !isVisible())
            saved_ = isVisible();
        refresh();
    });
    errorChanged_ = runtime_->settingsSaveError().changed().connect([this] { refresh(); });
    refresh();
}

void SettingsSaveStatus::retrySave() {
    const auto& failed = runtime_->failedSettings();
    if (!failed)
        return;
    // The save runs detached on the main executor, so this returns before the save ends.
    boost::asio::co_spawn(main_, runtime_->saveSettings(*failed), boost::asio::detached);
}

void SettingsSaveStatus::withdrawConfirmation() {
    saved_ = false;
    refresh();
}

void SettingsSaveStatus::refresh() {
    const auto& error = runtime_->settingsSaveError().get();
    message_.setText(QString::fromStdString(runtime_->settingsSaveMessage().get()));
    // A failure is shown even with saved_ false, so withdrawing a confirmation cannot hide it.
    message_.setVisible(saved_ || error.has_value());
    setTextColor(message_, error ? DesignColors::orange(textPalette(message_))
                                 : DesignColors::secondaryLabel(textPalette(message_)));
    error_.setText(error ? QString::fromStdString(*error) : QString());
    error_.setVisible(error.has_value());
    retry_.setVisible(error.has_value());
}

} // namespace corvane::ui
