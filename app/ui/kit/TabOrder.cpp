/*
 * Walks a widget tree by its layouts to list the controls that take Tab, then links them into Qt's
 * focus chain in that order. Two mutually recursive collect functions do the walk, one for layouts
 * and one for widgets. The event filter repeats the linking just before a Tab press is handled,
 * while firstTabStop only reads the chain as it stands.
 */
#include "app/ui/kit/TabOrder.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QWidget>
#include <vector>

namespace corvane::ui {
namespace {

void collect(QWidget& widget, std::vector<QWidget*>& controls);

void collect(QLayout& layout, std::vector<QWidget*>& controls) {
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        // An item that is neither a widget nor a layout, such as a spacer, falls through both
        // tests and adds nothing.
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
    // The scrolled widget is held by the area itself and not by a layout, so it has to be asked
    // for.
    if (auto* area = qobject_cast<QScrollArea*>(&widget); area && area->widget()) {
        collect(*area->widget(), controls);
    } else if (auto* splitter = qobject_cast<QSplitter*>(&widget)) {
        // A splitter lays out its parts without a layout: leading to trailing.
        for (int index = 0; index < splitter->count(); ++index)
            collect(*splitter->widget(index), controls);
    } else if (QLayout* layout = widget.layout()) {
        collect(*layout, controls);
    }
}

} // namespace

LaidOutTabOrder::LaidOutTabOrder(QWidget& root)
    : root_(root) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool LaidOutTabOrder::eventFilter(QObject* watched, QEvent* event) {
    // A key press the focus widget ignores is sent on to its parents; this test lets only the
    // first delivery reorder. It also makes the cast to QWidget below valid.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        const auto* widget = static_cast<const QWidget*>(watched);
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            (widget == &root_ || root_.isAncestorOf(widget)))
            orderTabsAsLaidOut(root_);
    }
    // The press is not consumed, so Qt moves the focus afterwards, along the new order.
    return QObject::eventFilter(watched, event);
}

QWidget* firstTabStop(QWidget& root) {
    // The focus chain is a ring through the whole window, so coming back to root means that
    // nothing matched.
    for (QWidget* widget = root.nextInFocusChain(); widget != nullptr && widget != &root;
         widget = widget->nextInFocusChain()) {
        // Visibility is judged relative to the window, so a control counts even before the window
        // itself is shown.
        if (root.isAncestorOf(widget) && widget->isVisibleTo(root.window()) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr)
            return widget;
    }
    return nullptr;
}

std::vector<QWidget*> controlsAsLaidOut(QWidget& root) {
    std::vector<QWidget*> controls;
    if (QLayout* layout = root.layout())
        collect(*layout, controls);
    return controls;
}

void orderTabsAsLaidOut(QWidget& root) {
    const std::vector<QWidget*> controls = controlsAsLaidOut(root);
    // Runs front to back, since each call places the second control after the first: A, B, C gives
    // A-B, then B-C. With no control or one, nothing is linked.
    for (std::size_t index = 1; index < controls.size(); ++index)
        QWidget::setTabOrder(controls[index - 1], controls[index]);
}

} // namespace corvane::ui
