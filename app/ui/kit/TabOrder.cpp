#include "app/ui/kit/TabOrder.hpp"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <vector>

namespace corvane::ui {
namespace {

void collect(QWidget& widget, std::vector<QWidget*>& controls);

void collect(QLayout& layout, std::vector<QWidget*>& controls) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (QWidget* widget = item->widget())
            collect(*widget, controls);
        else if (QLayout* inner = item->layout())
            collect(*inner, controls);
    }
}

void collect(QWidget& widget, std::vector<QWidget*>& controls) {
    if (widget.focusPolicy() & Qt::TabFocus) {
        controls.push_back(&widget);
        // A scrolling area that is a stop of its own (a list) keeps its insides to itself, as
        // does any other control.
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(&widget); area && area->widget())
        collect(*area->widget(), controls);
    else if (QLayout* layout = widget.layout())
        collect(*layout, controls);
}

} // namespace

QWidget* firstTabStop(QWidget& root) {
    for (QWidget* widget = root.nextInFocusChain(); widget != nullptr && widget != &root;
         widget = widget->nextInFocusChain()) {
        if (root.isAncestorOf(widget) && widget->isVisibleTo(root.window()) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr)
            return widget;
    }
    return nullptr;
}

void orderTabsAsLaidOut(QWidget& root) {
    std::vector<QWidget*> controls;
    if (QLayout* layout = root.layout())
        collect(*layout, controls);
    for (std::size_t index = 1; index < controls.size(); ++index)
        QWidget::setTabOrder(controls[index - 1], controls[index]);
}

} // namespace corvane::ui
