#include "app/ui/kit/CommandLineText.hpp"

#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane::ui {

CommandLineText::CommandLineText(LongWords longWords, Height height, QWidget* parent)
    : QTextEdit(parent)
    , height_(height) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Between words where it can (setCommand keeps the lines from breaking anywhere else); inside
    // a word longer than a line only where such a word is broken.
    const bool broken = longWords == LongWords::broken;
    setWordWrapMode(broken ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
    setHorizontalScrollBarPolicy(broken ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setFont(DesignFonts::caption2Monospaced(font()));
    stepByLines();
    if (height_ == Height::ofItsBox) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return;
    }
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    // Drawn on the background of what holds it, as a label is.
    QPalette shown = palette();
    shown.setColor(QPalette::Base, Qt::transparent);
    setPalette(shown);
    viewport()->setAutoFillBackground(false);
    // Its height follows its width. Not fixed at the height of its size hint, which is taken at
    // the hint's narrower width: in a scroll area that would be the least height of what holds it,
    // however wide it is laid out.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CommandLineText::setCommand(const QString& command) {
    command_ = command;
    measured_.reset();
    setPlainText(breakingOnlyAtSpaces(command));
    updateGeometry();
}

void CommandLineText::setRoom(int height) {
    if (verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMaximumHeight(std::max(height, fewestLines * lineHeight()));
}

int CommandLineText::lineHeight() const {
    // Measured on two lines shown as a command's are: the marks that keep its words whole may
    // come from a taller font than the text's own.
    if (!lineHeight_) {
        QTextDocument lines;
        lines.setDocumentMargin(0);
        lines.setDefaultFont(font());
        lines.setPlainText(breakingOnlyAtSpaces(QStringLiteral("ls\nls")));
        lineHeight_ =
            static_cast<int>(std::ceil(lines.documentLayout()->blockBoundingRect(lines.lastBlock()).top()));
    }
    return *lineHeight_;
}

bool CommandLineText::hasHeightForWidth() const {
    return height_ == Height::ofItsLines;
}

int CommandLineText::heightForWidth(int width) const {
    if (measured_ && measured_->first == width)
        return measured_->second;
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setTextWidth(width);
    int height = static_cast<int>(std::ceil(measured->size().height()));
    // A word kept whole is wider than the lines: the scroll bar that reaches it shows below them.
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && measured->size().width() > width)
        height += horizontalScrollBar()->sizeHint().height();
    measured_ = {width, height};
    return height;
}

QSize CommandLineText::sizeHint() const {
    if (height_ == Height::ofItsBox)
        return QTextEdit::sizeHint();
    const int width = std::max(QTextEdit::sizeHint().width(), fontMetrics().averageCharWidth() * 40);
    return {width, heightForWidth(width)};
}

QSize CommandLineText::minimumSizeHint() const {
    if (height_ == Height::ofItsBox)
        return QTextEdit::minimumSizeHint();
    return {fontMetrics().averageCharWidth() * 10, fontMetrics().lineSpacing()};
}

QMimeData* CommandLineText::createMimeDataFromSelection() const {
    auto* copied = new QMimeData;
    copied->setText(withoutWordJoiners(textCursor().selection().toPlainText()));
    return copied;
}

void CommandLineText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width may take another number of lines: the layout asks for the height again.
    if (height_ == Height::ofItsLines && event->size().width() != event->oldSize().width())
        updateGeometry();
}

void CommandLineText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        measured_.reset();
        lineHeight_.reset();
        stepByLines();
    }
    QTextEdit::changeEvent(event);
}

void CommandLineText::stepByLines() {
    verticalScrollBar()->setSingleStep(lineHeight());
}

} // namespace corvane::ui
