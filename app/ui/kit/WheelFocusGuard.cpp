#include "app/ui/kit/WheelFocusGuard.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvane::ui {
namespace {

bool changesItsValueOnWheel(const QWidget* widget) {
    // A scroll bar is the page's own scrolling: it keeps the wheel.
    if (qobject_cast<const QScrollBar*>(widget) != nullptr)
        return false;
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

// The nearest scrolling area that holds the control in its viewport.
QAbstractScrollArea* scrollingAreaAround(QWidget& control) {
    for (QWidget* ancestor = control.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (area != nullptr && area->viewport()->isAncestorOf(&control))
            return area;
    }
    return nullptr;
}

// Hands the wheel to the viewport of the area around the control, where the area scrolls with it.
void scrollAround(QWidget& control, const QWheelEvent& wheel) {
    QAbstractScrollArea* area = scrollingAreaAround(control);
    if (area == nullptr)
        return;
    QWidget* viewport = area->viewport();
    const QPointF position = viewport->mapFromGlobal(wheel.globalPosition());
    QWheelEvent passed(position, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                       wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source(),
                       wheel.pointingDevice());
    QCoreApplication::sendEvent(viewport, &passed);
}

} // namespace

WheelFocusGuard::WheelFocusGuard(QObject* parent)
    : QObject(parent) {}

void WheelFocusGuard::install(QCoreApplication& application) {
    application.installEventFilter(new WheelFocusGuard(&application)); // the application owns it
}

QWidget* WheelFocusGuard::guardedControl(QWidget* widget) {
    if (widget == nullptr)
        return nullptr;
    if (changesItsValueOnWheel(widget))
        return widget;
    // The text field of a spin box or an editable combo box passes the wheel to its control.
    if (qobject_cast<QLineEdit*>(widget) != nullptr && changesItsValueOnWheel(widget->parentWidget()))
        return widget->parentWidget();
    return nullptr;
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        // Before its first wheel: the wheel would give a control the focus before any filter
        // sees it, and with the focus the control's value.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget != nullptr && changesItsValueOnWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel)
        return false;
    QWidget* control = guardedControl(qobject_cast<QWidget*>(watched));
    if (control == nullptr || control->hasFocus())
        return false;
    // Accepted here, so that it goes no further: the area around has had it already.
    auto& wheel = static_cast<QWheelEvent&>(*event);
    scrollAround(*control, wheel);
    wheel.accept();
    return true;
}

} // namespace corvane::ui
