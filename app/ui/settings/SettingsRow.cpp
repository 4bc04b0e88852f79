#include "app/ui/settings/SettingsRow.hpp"

#include "app/ui/SecondaryText.hpp"

namespace corvane::ui {

SettingsRow::SettingsRow(const QString& title, QWidget* parent)
    : QWidget(parent) {
    layout_.setContentsMargins(0, 0, 0, 0);
    title_.setTextFormat(Qt::PlainText);
    title_.setText(title);
    value_.setTextFormat(Qt::PlainText);
    showAsSecondaryText(value_);
    layout_.addWidget(&title_);
    layout_.addStretch(1);
    layout_.addWidget(&badge_);
    layout_.addWidget(&value_);
    for (QPushButton& button : buttons_)
        layout_.addWidget(&button);
    badge_.hide();
    value_.hide();
    for (QPushButton& button : buttons_)
        button.hide();
}

} // namespace corvane::ui
