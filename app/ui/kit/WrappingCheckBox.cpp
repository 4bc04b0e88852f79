#include "app/ui/kit/WrappingCheckBox.hpp"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

namespace corvane::ui {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {
    // As a wrapping label's: the height follows the width, and the width may shrink.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStyleOptionButton WrappingCheckBox::boxOption(int width, int height) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.rect = QRect(0, 0, width, height);
    return option;
}

int WrappingCheckBox::lineHeight() const {
    // A check box's own height, with the style's room above and below its one line.
    return QCheckBox::sizeHint().height();
}

QRect WrappingCheckBox::indicatorRect(int width) const {
    // Level with the first line of the label, however many lines follow.
    const QStyleOptionButton option = boxOption(width, lineHeight());
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

QRect WrappingCheckBox::labelRect(int width) const {
    const QStyleOptionButton option = boxOption(width, lineHeight());
    QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // The first line's text is centred on the line, as a check box's one line is.
    contents.setTop(contents.top() + (lineHeight() - fontMetrics().height()) / 2);
    contents.setHeight(INT_MAX / 4);
    return contents;
}

QSize WrappingCheckBox::minimumSizeHint() const {
    // The longest stretch of the label between two places where a line may break, which no
    // wrap can split.
    int longest = 0;
    const QString shown = QString(text()).remove(QLatin1Char('&'));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    for (qsizetype start = 0; start < shown.size();) {
        const qsizetype end = breaks.toNextBoundary();
        if (end < 0)
            break;
        longest = std::max(longest, fontMetrics().horizontalAdvance(shown.mid(start, end - start).trimmed()));
        start = end;
    }
    const int beside = sizeHint().width() - fontMetrics().horizontalAdvance(shown);
    return {beside + longest, lineHeight()};
}

int WrappingCheckBox::heightForWidth(int width) const {
    const QRect label = labelRect(width);
    const QRect text =
        fontMetrics().boundingRect(QRect(label.topLeft(), QSize(std::max(label.width(), 1), INT_MAX / 4)),
                                   labelFlags, QCheckBox::text());
    // The room the style leaves below the last line, as below a single one.
    const int below = lineHeight() - (lineHeight() - fontMetrics().height()) / 2 - fontMetrics().height();
    return std::max(lineHeight(), text.bottom() + 1 + below);
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton box = boxOption(width(), lineHeight());
    box.rect = indicatorRect(width());
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);

    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect label = labelRect(width()).intersected(rect());
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft)) |
                      (labelFlags & ~static_cast<int>(Qt::AlignLeft));
    style()->drawItemText(&painter, label, flags, option.palette, isEnabled(), text(), QPalette::WindowText);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect =
            fontMetrics().boundingRect(label, flags, text()).adjusted(-1, 0, 1, 0).intersected(rect());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingCheckBox::hitButton(const QPoint& position) const {
    const QRect label = fontMetrics().boundingRect(labelRect(width()), labelFlags, text());
    return indicatorRect(width()).united(label).adjusted(-2, -2, 2, 2).contains(position);
}

} // namespace corvane::ui
