#include "app/ui/kit/KeptFocus.hpp"

#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/kit/TabOrder.hpp"

#include <QEvent>
#include <QObject>
#include <algorithm>

namespace corvane::ui {
namespace {

bool canTakeFocus(const QWidget* control, const QWidget& root) {
    return control != nullptr && root.isAncestorOf(control) && control->isVisibleTo(root.window()) &&
           control->isEnabled();
}

} // namespace

// A widget hidden with the window's focus in it hands the focus on along the window's chain at
// once, and the scrolling pages around it scroll to where it lands, measured before the change
// has been laid out. Told that the focused widget is being hidden (it is told before the focus
// moves), this gives the focus to the root instead, until restore() places it.
class KeptFocus::Holding final : public QObject {
public:
    Holding(QWidget& root, QWidget& focused)
        : root_(root) {
        focused.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == root_.window()->focusWidget())
            root_.setFocus(Qt::OtherFocusReason);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& root_;
};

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
    holding_ = std::make_unique<Holding>(root, *focused);
}

KeptFocus::~KeptFocus() = default;

void KeptFocus::restore() {
    holding_.reset();
    if (!noted_)
        return;
    // The change is laid out at once, not at the next turn of the event loop: the page that
    // scrolls to the control taking the keyboard measures it where the change leaves it, not
    // where it stood before (below a card that went).
    settleLayouts(*root_.window());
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
