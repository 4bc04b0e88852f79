#include "app/ui/kit/FocusHolder.hpp"

namespace corvane::ui {

FocusHolder::FocusHolder(QWidget& holder)
    : holder_(holder) {}

void FocusHolder::setEnabled(QWidget& control, bool enabled) {
    QWidget* window = holder_.window();
    // The window's focus counts, also while a sheet in front of it has the keyboard. It may lie
    // inside the control (a number box's field).
    QWidget* focused = window->focusWidget();
    if (!enabled && focused != nullptr && (focused == &control || control.isAncestorOf(focused))) {
        held_ = focused;
        holder_.setFocus(Qt::OtherFocusReason);
    }
    control.setEnabled(enabled);
    if (!enabled || !held_ || (held_ != &control && !control.isAncestorOf(held_)))
        return;
    if (window->focusWidget() == &holder_ && held_->isEnabled() && held_->isVisibleTo(window))
        held_->setFocus(Qt::TabFocusReason);
    held_ = nullptr;
}

bool FocusHolder::holdsFor(const QWidget& part) const {
    return held_ && holder_.window()->focusWidget() == &holder_ &&
           (held_ == &part || part.isAncestorOf(held_));
}

} // namespace corvane::ui
