#include "app/ui/CountdownText.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace corvane::ui {

CountdownText::CountdownText(QWidget* parent)
    : QWidget(parent) {
    // Its height follows its width (see heightForWidth), not the height of its size hint.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CountdownText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

int CountdownText::heightForWidth(int width) const {
    QTextLayout layout;
    return layOut(layout, width);
}

QSize CountdownText::sizeHint() const {
    // The text takes the room its row leaves it, however long it is.
    const int width = fontMetrics().averageCharWidth() * 20;
    return {width, heightForWidth(width)};
}

QSize CountdownText::minimumSizeHint() const {
    // Any width will do, since the text wraps anywhere.
    return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

void CountdownText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

void CountdownText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

int CountdownText::layOut(QTextLayout& layout, int width) const {
    // Line feeds in the text begin new lines, as a label would show them.
    QString text = text_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int lineHeight = fontMetrics().height();
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, lines * lineHeight));
        ++lines;
    }
    layout.endLayout();
    // An empty text still takes its one line, so that a row keeps its shape.
    return std::max(lines, 1) * lineHeight;
}

} // namespace corvane::ui
