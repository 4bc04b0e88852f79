#include "app/ui/CountdownPanelText.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace corvane::ui {

CountdownPanelText::CountdownPanelText(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CountdownPanelText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

int CountdownPanelText::heightForWidth(int width) const {
    return layOut(width, nullptr);
}

QSize CountdownPanelText::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text_);
    return {width, heightForWidth(width)};
}

QSize CountdownPanelText::minimumSizeHint() const {
    // Any width will do, since the text wraps anywhere; at least one line high.
    return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

void CountdownPanelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layOut(width(), &painter);
}

void CountdownPanelText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

int CountdownPanelText::layOut(int width, QPainter* painter) const {
    // Line feeds in the text begin new lines, as a label would show them.
    QString text = text_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter != nullptr)
        layout.draw(painter, QPointF(0, 0));
    return std::max(static_cast<int>(std::ceil(height)), fontMetrics().height());
}

} // namespace corvane::ui
