/*
 * An event filter on the whole application picks out the focus changes that concern the page, and
 * show() then moves the vertical scroll bar. Events are only observed and go on to their widgets.
 * The margin counts when the page moves, not in deciding whether the control is in view.
 */
#include "app/ui/kit/ScrollsToFocus.hpp"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace corvane::ui {

ScrollsToFocus::ScrollsToFocus(QScrollArea& page, int margin)
    : page_(page)
    , margin_(margin) {
    QCoreApplication::instance()->installEventFilter(this);
}

ScrollsToFocus::~ScrollsToFocus() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool ScrollsToFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto& focused = static_cast<QWidget&>(*watched);
        const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
        const bool moved = reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                           reason != Qt::PopupFocusReason;
        if (moved && focused.focusPolicy() != Qt::NoFocus && page_.widget() != nullptr &&
            page_.widget()->isAncestorOf(&focused))
            show(focused);
    }
    return QObject::eventFilter(watched, event);
}

void ScrollsToFocus::show(QWidget& focused) {
    QWidget& content = *page_.widget();
    // Positions are the content's own, so they compare directly with the scroll bar's value, the
    // content's y at the top of the view.
    const int top = focused.mapTo(&content, QPoint(0, 0)).y();
    const int bottom = top + focused.height();
    const int viewHeight = page_.viewport()->height();
    const int shownTop = page_.verticalScrollBar()->value();
    if (top >= shownTop && bottom <= shownTop + viewHeight)
        return;
    // With a margin of 20 and a view 400 high, a control ending at 300 fits below the page's start
    // (320 <= 400), so the page returns to 0.
    if (bottom + margin_ <= viewHeight) {
        page_.verticalScrollBar()->setValue(0);
        return;
    }
    page_.ensureWidgetVisible(&focused, 0, margin_);
}

} // namespace corvane::ui
