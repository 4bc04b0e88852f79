#include "app/ui/settings/ReasonedButton.hpp"

#include "app/ui/settings/SettingsText.hpp"

#include <QResizeEvent>

namespace corvane::ui {

ReasonedButton::ReasonedButton(const QString& text, QWidget* parent)
    : QWidget(parent)
    , button_(text) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setHorizontalSpacing(spacing);
    layout_.setVerticalSpacing(spacing / 2);
    layout_.setColumnStretch(1, 1);
    // The button keeps its own width; the reason wraps in the room beside or below it.
    layout_.addWidget(&button_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    showCaption(reason_, QString());
    reason_.hide();
    place(false);
}

void ReasonedButton::enableOrSayWhy(bool enabled, const std::string& whyDisabled) {
    const QString why = enabled ? QString() : QString::fromStdString(whyDisabled);
    if (reason_.text() != why)
        showCaption(reason_, why);
    reason_.setVisible(!why.isEmpty());
    button_.setAccessibleDescription(why);
    // A focused widget that is disabled hands the focus to the next control: the row keeps it
    // instead.
    keyboard_.setEnabled(button_, enabled);
}

void ReasonedButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(event->size().width() - button_.sizeHint().width() - spacing < reasonRoom);
}

void ReasonedButton::place(bool below) {
    if (below == below_ && layout_.indexOf(&reason_) >= 0)
        return;
    below_ = below;
    layout_.removeWidget(&reason_);
    if (below)
        layout_.addWidget(&reason_, 1, 0, 1, 2);
    else
        layout_.addWidget(&reason_, 0, 1, Qt::AlignVCenter);
}

} // namespace corvane::ui
