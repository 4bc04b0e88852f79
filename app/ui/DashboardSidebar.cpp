#include "app/ui/DashboardSidebar.hpp"

#include <QMouseEvent>
#include <QPersistentModelIndex>

namespace corvane::ui {
namespace {

bool isRow(const QModelIndex& index) {
    return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
}

} // namespace

QModelIndex DashboardSidebar::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    QModelIndex index = QTreeWidget::moveCursor(action, modifiers);
    // Home and End land on the first or the last item, and the first is a heading: they step
    // inwards; the other moves go on in their own direction.
    const bool up = action == MoveEnd || action == MoveUp || action == MoveLeft || action == MovePageUp ||
                    action == MovePrevious;
    while (index.isValid() && !isRow(index))
        index = up ? indexAbove(index) : indexBelow(index);
    return index.isValid() ? index : currentIndex();
}

void DashboardSidebar::keyboardSearch(const QString& search) {
    const QPersistentModelIndex before = currentIndex();
    QTreeWidget::keyboardSearch(search);
    if (!isRow(currentIndex()))
        setCurrentIndex(before);
}

void DashboardSidebar::mousePressEvent(QMouseEvent* event) {
    if (!isRow(indexAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void DashboardSidebar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isRow(indexAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

} // namespace corvane::ui
