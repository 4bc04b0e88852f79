#pragma once

#include <QTreeWidget>

namespace corvane::ui {

// The dashboard's sidebar: group headings, each with the rows of its pages below it. Only a row
// can be the current item: the arrow, Home, End and page keys pass over a heading to the next row
// in their direction (and stay put where no row is left), and neither a click on a heading nor a
// typed letter that matches one changes anything, so the selection always shows the page on
// screen. While it has the keyboard focus, a ring in the accent colour goes round it, which
// stands out at 3:1 from the list and from the window, so that the focus is seen on a list whose
// selection looks the same with and without it.
class DashboardSidebar final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

    void keyboardSearch(const QString& search) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace corvane::ui
