#include "app/ui/kit/KeptFocus.hpp"

#include "app/ui/kit/TabOrder.hpp"

#include <algorithm>

namespace corvane::ui {
namespace {

bool canTakeFocus(const QWidget* control, const QWidget& root) {
    return control != nullptr && root.isAncestorOf(control) && control->isVisibleTo(root.window()) &&
           control->isEnabled();
}

} // namespace

KeptFocus::KeptFocus(QWidget& root)
    : root_(root) {
    QWidget* focused = root.window()->focusWidget();
    if (focused == nullptr || !root.isAncestorOf(focused))
        return;
    const std::vector<QWidget*> controls = controlsAsLaidOut(root);
    // The control itself, or the one whose insides hold the focus (a spin box's field).
    const auto at = std::ranges::find_if(controls, [focused](QWidget* control) {
        return control == focused || control->isAncestorOf(focused);
    });
    if (at == controls.end())
        return;
    noted_ = true;
    focused_ = focused;
    for (auto next = at + 1; next != controls.end(); ++next)
        after_.emplace_back(*next);
    for (auto previous = std::make_reverse_iterator(at); previous != controls.rend(); ++previous)
        before_.emplace_back(*previous);
}

void KeptFocus::restore() {
    if (!noted_)
        return;
    if (canTakeFocus(focused_, root_)) {
        if (root_.window()->focusWidget() != focused_)
            focused_->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (const auto* side : {&after_, &before_}) {
        const auto neighbour = std::ranges::find_if(
            *side, [this](const QPointer<QWidget>& control) { return canTakeFocus(control, root_); });
        if (neighbour != side->end()) {
            (*neighbour)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace corvane::ui
