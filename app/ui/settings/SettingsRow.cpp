#include "app/ui/settings/SettingsRow.hpp"

#include "app/ui/SecondaryText.hpp"

namespace corvane::ui {

SettingsRow::SettingsRow(const QString& title, QWidget* parent)
    : QWidget(parent) {
    layout_.setContentsMargins(0, 0, 0, 0);
    title_.setTextFormat(Qt::PlainText);
    title_.setText(title);
    value_.setWordWrap(false);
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

void SettingsRow::wrapValue() {
    value_.setWordWrap(true);
    value_.setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The row's width decides the value's, never the other way round.
    value_.setMinimumWidth(1);
    value_.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The room beside the title goes to the value, not to the stretch before it.
    layout_.setStretch(layout_.indexOf(&value_), 1);
    layout_.setStretch(1, 0);
    title_.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    title_.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void SettingsRow::setValueText(const QString& text) {
    value_.setFullText(text);
}

} // namespace corvane::ui
