#include "app/ui/CompactActivityRow.hpp"

#include "app/presentation/ShownDate.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"

#include <QFontMetricsF>
#include <QMargins>
#include <algorithm>
#include <cmath>

namespace corvane::ui {

void setWrappingPlainText(QLabel& label, const std::string& text) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(QString::fromStdString(text));
}

std::string CompactActivityRow::captionText(const UnifiedActivity& entry) {
    // What the title leaves out comes first, where no cut of the title can hide it.
    const std::string more = entry.more.empty() ? std::string() : entry.more + " · ";
    return more + std::string(rawValue(entry.source)) + " · " + entry.timeLabel + " " + shownDate(entry.date);
}

CompactActivityRow::CompactActivityRow(const UnifiedActivity& entry, QWidget* parent)
    : QWidget(parent)
    , entry_(entry) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(3);
    firstLineLayout_.setContentsMargins(0, 0, 0, 0);
    firstLineLayout_.setSpacing(8);
    outcome_.setFont(DesignFonts::caption2(font()));
    outcome_.setAlignment(Qt::AlignRight | Qt::AlignTop);
    showAsSecondaryText(outcome_);
    firstLineLayout_.addWidget(&title_, 1, Qt::AlignTop);
    firstLineLayout_.addWidget(&outcome_, 0, Qt::AlignTop);
    caption_.setFont(DesignFonts::caption2(font()));
    showAsSecondaryText(caption_);
    layout_.addWidget(&firstLine_);
    layout_.addWidget(&caption_);
    showTexts();
}

void CompactActivityRow::setEntry(const UnifiedActivity& entry) {
    if (entry == entry_)
        return;
    entry_ = entry;
    showTexts();
}

void CompactActivityRow::showTexts() {
    title_.setFullText(QString::fromStdString(entry_.title));
    outcome_.setFullText(QString::fromStdString(entry_.outcome));
    // Left to share a narrow line equally with a long title, a short outcome would wrap and leave
    // a gap under the title's single line: it is given the width of its one line, or of the
    // characters it may keep to one line in, and the title the rest.
    const QFontMetricsF metrics(outcome_.font());
    const QMargins margins = outcome_.contentsMargins();
    const qreal oneLine = metrics.horizontalAdvance(outcome_.fullText()) + margins.left() + margins.right();
    outcome_.setMinimumWidth(static_cast<int>(
        std::ceil(std::min(oneLine, metrics.averageCharWidth() * oneLineOutcomeCharacters)) + 1));
    setWrappingPlainText(caption_, captionText(entry_));
    // One element for accessibility: both lines in reading order, whole.
    setAccessibleName(title_.fullText() + QStringLiteral(", ") + outcome_.fullText() + QStringLiteral(", ") +
                      caption_.text());
}

} // namespace corvane::ui
