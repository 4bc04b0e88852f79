/*
 * A tree in which only selectable items count as rows, so that headings are passed over by
 * keyboard moves, type-to-search and the mouse. The overrides leave the actual work to QTreeWidget
 * and correct or hold back what would land on a heading. The focus is shown as a ring round the
 * whole viewport.
 */
#include "app/ui/DashboardSidebar.hpp"

#include "app/ui/kit/ControlContrastStyle.hpp"

#include <QMouseEvent>
#include <QPainter>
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
    // Home on a leading heading steps down to the first row. Up from that row meets the heading,
    // runs out of items above it and so stays on the current row.
    while (index.isValid() && !isRow(index))
        index = up ? indexAbove(index) : indexBelow(index);
    return index.isValid() ? index : currentIndex();
}

void DashboardSidebar::keyboardSearch(const QString& search) {
    // The base search moves the current item itself, so the old one is remembered and put back
    // when the match is a heading.
    const QPersistentModelIndex before = currentIndex();
    QTreeWidget::keyboardSearch(search);
    if (!isRow(currentIndex()))
        setCurrentIndex(before);
}

void DashboardSidebar::mousePressEvent(QMouseEvent* event) {
    if (!isRow(indexAt(event->position().toPoint()))) {
        // Empty space gives an invalid index and ends here too, leaving the selection as it was.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void DashboardSidebar::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (!hasFocus())
        return;
    constexpr int ring = 2;
    QPainter painter(viewport());
    painter.setPen(QPen(ControlContrastStyle::focusedOutline(palette()), ring));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so insetting by half its width, 1 of 2, keeps the full stroke
    // inside the viewport.
    painter.drawRect(QRectF(viewport()->rect()).adjusted(ring / 2.0, ring / 2.0, -ring / 2.0, -ring / 2.0));
}

void DashboardSidebar::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void DashboardSidebar::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}

void DashboardSidebar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isRow(indexAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

} // namespace corvane::ui
