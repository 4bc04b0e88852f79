/*
 * Lays three parts out in a grid and, when a resize crosses the width limit, moves the action
 * between the first row's last column and the row under the texts.
 */
#include "app/ui/kit/ActionRow.hpp"

#include <QResizeEvent>

namespace corvane::ui {

ActionRow::ActionRow(QWidget* parent)
    : QWidget(parent) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setHorizontalSpacing(spacing);
    layout_.setVerticalSpacing(spacing);
    layout_.setColumnStretch(1, 1);
}

void ActionRow::setParts(QWidget& symbol, QWidget& texts, QWidget& action) {
    layout_.addWidget(&symbol, 0, 0, Qt::AlignTop);
    layout_.addWidget(&texts, 0, 1);
    action_ = &action;
    symbolWidth_ = symbol.sizeHint().width();
    place(false);
}

void ActionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (action_ == nullptr)
        return;
    // With a symbol 20 wide and an action 80 wide this is 20 + 8 + 200 + 8 + 80 = 316, so a row
    // 315 wide has the action below.
    const int beside = symbolWidth_ + spacing + textRoom + spacing + action_->sizeHint().width();
    const bool below = event->size().width() < beside;
    if (below != below_)
        place(below);
}

void ActionRow::place(bool below) {
    below_ = below;
    layout_.removeWidget(action_);
    if (below)
        layout_.addWidget(action_, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    else
        layout_.addWidget(action_, 0, 2, Qt::AlignTop);
}

} // namespace corvane::ui
