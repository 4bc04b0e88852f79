#include "app/ui/kit/StatusBadge.hpp"

#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace corvane::ui {
namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 2;
// Wide enough that no text wraps.
constexpr qreal unlimitedWidth = 1e6;

} // namespace

StatusBadge::StatusBadge(const QString& text, Style style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , style_(style) {
    // Any width it is given, and the height its lines need at that width. (A fixed height would
    // stop at one line: layouts take a fixed height from the size hint.)
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

void StatusBadge::setText(const QString& text) {
    if (keepsRoom_ && std::ranges::find(earlierTexts_, text_) == earlierTexts_.end())
        earlierTexts_.push_back(text_);
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void StatusBadge::keepRoomOfEarlierTexts() {
    keepsRoom_ = true;
}

void StatusBadge::setStyle(Style style) {
    style_ = style;
    update();
}

QColor StatusBadge::hue(Style style, const QPalette& palette) {
    switch (style) {
    case Style::accent:
        return DesignColors::accent(palette);
    case Style::success:
        return DesignColors::greenHue();
    case Style::warning:
        return DesignColors::orangeHue();
    case Style::error:
        return DesignColors::redHue();
    case Style::secondary:
        break;
    }
    return DesignColors::secondaryLabel(palette);
}

QColor StatusBadge::foregroundColor(Style style, const QPalette& palette) {
    // A badge sits on a window or on a card: its text reads on its fill over either.
    const QColor fill = backgroundColor(style, palette);
    return DesignColors::readableOn(hue(style, palette),
                                    {DesignColors::over(fill, DesignColors::background(palette)),
                                     DesignColors::over(fill, DesignColors::secondaryBackground(palette))});
}

QColor StatusBadge::backgroundColor(Style style, const QPalette& palette) {
    return DesignColors::withOpacity(hue(style, palette), backgroundOpacity);
}

qreal StatusBadge::layOut(QTextLayout& layout, const QString& text, qreal width) const {
    layout.setText(text);
    layout.setFont(textFont());
    QTextOption option(Qt::AlignHCenter);
    // Between words where it can, inside a word that is wider than the line on its own.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max<qreal>(height, QFontMetricsF(textFont()).height());
}

QFont StatusBadge::textFont() const {
    return DesignFonts::caption2Semibold(font());
}

qreal StatusBadge::naturalWidth(const QString& text) const {
    QTextLayout layout;
    layOut(layout, text, unlimitedWidth);
    qreal width = 0;
    for (int index = 0; index < layout.lineCount(); ++index)
        width = std::max(width, layout.lineAt(index).naturalTextWidth());
    return width;
}

QSize StatusBadge::sizeHint() const {
    QTextLayout layout;
    const qreal height = layOut(layout, unlimitedWidth);
    qreal width = naturalWidth(text_);
    for (const QString& earlier : earlierTexts_)
        width = std::max(width, naturalWidth(earlier));
    return QSize(static_cast<int>(std::ceil(width)) + 2 * horizontalPadding,
                 static_cast<int>(std::ceil(height)) + 2 * verticalPadding);
}

QSize StatusBadge::minimumSizeHint() const {
    // Down to one character a line.
    const int width = QFontMetrics(textFont()).maxWidth() + 2 * horizontalPadding;
    return QSize(width, heightForWidth(width));
}

int StatusBadge::heightForWidth(int width) const {
    QTextLayout layout;
    qreal height = layOut(layout, width - 2 * horizontalPadding);
    for (const QString& earlier : earlierTexts_) {
        QTextLayout earlierLayout;
        height = std::max(height, layOut(earlierLayout, earlier, width - 2 * horizontalPadding));
    }
    return static_cast<int>(std::ceil(height)) + 2 * verticalPadding;
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A badge that keeps the room of a longer text draws a shorter one in a capsule of its own
    // width, at the trailing edge.
    const qreal capsuleWidth =
        keepsRoom_ ? std::min<qreal>(width(), std::ceil(naturalWidth(text_)) + 2 * horizontalPadding)
                   : width();
    QTextLayout layout;
    const qreal textHeight = layOut(layout, capsuleWidth - 2 * horizontalPadding);
    // As tall as the text and its padding, centred when a layout made the badge taller.
    const qreal capsuleHeight = std::min<qreal>(height(), textHeight + 2 * verticalPadding);
    const QRectF bounds(width() - capsuleWidth, (height() - capsuleHeight) / 2, capsuleWidth, capsuleHeight);
    // A capsule around one line; around several, the same round ends on a rounded rectangle, so
    // that no line's ends stick out of the fill.
    const qreal oneLine = QFontMetricsF(textFont()).height() + 2 * verticalPadding;
    const qreal radius = std::min({bounds.width(), bounds.height(), oneLine}) / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, backgroundColor(style_, palette()));

    painter.setPen(foregroundColor(style_, palette()));
    layout.draw(&painter,
                QPointF(bounds.left() + horizontalPadding, bounds.top() + (capsuleHeight - textHeight) / 2));
}

void StatusBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace corvane::ui
