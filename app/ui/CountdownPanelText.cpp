#include "app/ui/CountdownPanelText.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace corvane::ui {

CountdownPanelText::CountdownPanelText(int lines, QWidget* parent)
    : QWidget(parent)
    , lines_(std::max(lines, 1)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CountdownPanelText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QSize CountdownPanelText::sizeHint() const {
    // The text takes the room its row leaves it, however long it is.
    return {fontMetrics().averageCharWidth() * 20, lines_ * fontMetrics().height()};
}

QSize CountdownPanelText::minimumSizeHint() const {
    // Any width will do, since the text wraps anywhere.
    return {fontMetrics().averageCharWidth(), lines_ * fontMetrics().height()};
}

void CountdownPanelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    draw(painter);
}

void CountdownPanelText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void CountdownPanelText::draw(QPainter& painter) const {
    // Line feeds in the text begin new lines, as a label would show them.
    QString text = text_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const int lineHeight = fontMetrics().height();
    int shown = 0;
    int rest = -1; // where the text goes on past the last line there is room for
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, shown * lineHeight));
        if (shown == lines_ - 1 && line.textStart() + line.textLength() < text.size()) {
            rest = line.textStart();
            break;
        }
        ++shown;
    }
    layout.endLayout();
    for (int index = 0; index < layout.lineCount() && index < lines_ - (rest >= 0 ? 1 : 0); ++index)
        layout.lineAt(index).draw(&painter, QPointF(0, 0));
    if (rest < 0)
        return;
    // The last line holds what it can of the rest and says that more follows.
    QString last = text.mid(rest);
    last.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QString elided = fontMetrics().elidedText(last, Qt::ElideRight, width());
    painter.drawText(QRect(0, (lines_ - 1) * lineHeight, width(), lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, elided);
}

} // namespace corvane::ui
