#include "app/ui/kit/LineLimitedLabel.hpp"

#include "app/ui/kit/QtText.hpp"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace corvane::ui {
namespace {

// No width to go by yet (the label is not laid out): as wide as a wide window's line.
constexpr int unknownWidth = 1200;

// The text up to `length` UTF-16 units, cut back to the last character boundary before it.
QString prefixOfCharacters(const QString& text, qsizetype length) {
    if (length >= text.size())
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.setPosition(length);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    return text.left(std::max<qsizetype>(boundaries.position(), 0));
}

} // namespace

LineLimitedLabel::LineLimitedLabel(int lines, QWidget* parent)
    : QLabel(parent)
    , lines_(std::max(lines, 1)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void LineLimitedLabel::setFullText(const QString& text) {
    if (text == fullText_ && shownWidth_ >= 0)
        return;
    fullText_ = text;
    shownWidth_ = -1;
    showForWidth(width() > 0 && testAttribute(Qt::WA_Resized) ? width() : unknownWidth);
}

QSize LineLimitedLabel::minimumSizeHint() const {
    constexpr int fewestCharacters = 5;
    const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return {fontMetrics().averageCharWidth() * fewestCharacters + margins,
            QLabel::minimumSizeHint().height()};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showForWidth(event->size().width());
}

void LineLimitedLabel::showForWidth(int width) {
    width = std::max(width - contentsMargins().left() - contentsMargins().right(), 1);
    if (width == shownWidth_)
        return;
    shownWidth_ = width;
    const QString shown = shownText(fullText_, font(), width, lines_);
    if (shown != text())
        setText(shown);
    // What the lines leave out can still be read.
    const QString tip = shown == fullText_ ? QString() : plainToolTip(fullText_);
    if (tip != toolTip())
        setToolTip(tip);
}

QString LineLimitedLabel::shownText(const QString& text, const QFont& font, int width, int lines) {
    const QFontMetrics metrics(font);
    // A line holds hardly more characters than its width in half "i"s (only marks that take no
    // room of their own are narrower): the text is laid out only as far as the lines could reach
    // in them, and one past it, to tell that it goes on.
    const int narrowest = std::max(1, metrics.horizontalAdvance(QLatin1Char('i')) / 2);
    const qsizetype reach = static_cast<qsizetype>(lines) * (width / narrowest + 1) + 1;
    QString laidOut = prefixOfCharacters(text, reach);
    const bool cut = laidOut.size() < text.size();
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<qsizetype> starts; // where each line shown begins
    bool more = false;
    for (int number = 0;; ++number) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (number == lines) {
            more = true;
            break;
        }
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    if (starts.empty() || (!more && !cut))
        return text;

    QStringList shown;
    for (std::size_t index = 0; index + 1 < starts.size(); ++index) {
        QString line = laidOut.mid(starts[index], starts[index + 1] - starts[index]);
        line.remove(QChar::LineSeparator);
        shown.push_back(line.trimmed());
    }
    // The last line shown takes the rest of what was laid out, cut to the width with an ellipsis.
    QString rest = laidOut.mid(starts.back());
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    rest = rest.trimmed();
    QString last = metrics.elidedText(rest, Qt::ElideRight, width);
    if (last == rest)
        last = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
    shown.push_back(last);
    return shown.join(QLatin1Char('\n'));
}

} // namespace corvane::ui
