/*
 * Shows wrapped text in which a word too wide for the label is shortened in its middle.
 * setFullText keeps the whole text, and fit works from that copy again after every resize, so a
 * label that grows gets its letters back.
 */
#include "app/ui/kit/FittedLabel.hpp"

#include "app/ui/kit/QtText.hpp"

#include <QFontMetrics>
#include <QStringList>

namespace corvane::ui {

FittedLabel::FittedLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void FittedLabel::setFullText(const QString& text) {
    full_ = text;
    fitting_ = true;
    setToolTip(plainToolTip(text));
    QLabel::setText(text);
    fit();
}

QSize FittedLabel::minimumSizeHint() const {
    // A wrapping QLabel asks for the width of its longest word, which would keep the label from
    // ever becoming narrow enough to shorten one.
    if (!fitting_)
        return QLabel::minimumSizeHint();
    // Room for a word's first and last characters around the "…" that joins them.
    constexpr int shortestWord = 5;
    const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return {fontMetrics().averageCharWidth() * shortestWord + margins, QLabel::minimumSizeHint().height()};
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::fit() {
    const int room = contentsRect().width() - 2 * margin();
    if (!fitting_ || room <= 0)
        return;
    const QFontMetrics metrics = fontMetrics();
    QStringList lines = full_.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Empty parts are kept, so joining restores repeated spaces.
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (metrics.horizontalAdvance(word) > room)
                word = metrics.elidedText(word, Qt::ElideMiddle, room);
        }
        line = words.join(QLatin1Char(' '));
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    // Setting the text asks for a new layout, which may resize the label and call fit again; an
    // unchanged text ends that round.
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace corvane::ui
