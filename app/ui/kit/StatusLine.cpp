/*
 * Gives the label's sizes a floor, the height of its kept lines, and has the layout hold its place
 * while it is hidden. The three size methods share keptHeight(), so they agree on that floor, and
 * QLabel's own answer counts once it is taller. The size policy carries the hidden case.
 */
#include "app/ui/kit/StatusLine.hpp"

#include <QStringList>
#include <algorithm>

namespace corvane::ui {

StatusLine::StatusLine(QWidget* parent)
    : StatusLine(1, parent) {}

StatusLine::StatusLine(int keptLines, QWidget* parent)
    : QLabel(parent)
    , keptLines_(std::max(keptLines, 1)) {
    setKeepsRoom(true);
}

void StatusLine::setKeepsRoom(bool keeps) {
    QSizePolicy policy = sizePolicy();
    if (policy.retainSizeWhenHidden() == keeps)
        return;
    policy.setRetainSizeWhenHidden(keeps);
    setSizePolicy(policy);
}

void StatusLine::keepRoomOnceShown() {
    waitsToKeepRoom_ = true;
    setKeepsRoom(false);
}

void StatusLine::setVisible(bool visible) {
    if (visible && waitsToKeepRoom_) {
        waitsToKeepRoom_ = false;
        // Room is claimed before the label shows; from then on, hiding it leaves the place taken.
        setKeepsRoom(true);
    }
    QLabel::setVisible(visible);
}

QSize StatusLine::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), std::max(hint.height(), keptHeight())};
}

QSize StatusLine::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {hint.width(), std::max(hint.height(), keptHeight())};
}

int StatusLine::heightForWidth(int width) const {
    return std::max(QLabel::heightForWidth(width), keptHeight());
}

int StatusLine::keptHeight() const {
    // Measured as the label measures its text, which is a little taller than the font's height.
    QStringList lines;
    // Two kept lines are measured as "Xg" above "Xg", with a capital's height and a descender in
    // each.
    for (int line = 0; line < keptLines_; ++line)
        lines << QStringLiteral("Xg");
    const QRect kept = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::TextWordWrap | alignment(),
                                                  lines.join(QLatin1Char('\n')));
    const QMargins margins = contentsMargins();
    // The label's margin() lies on all sides, so it counts twice in the height.
    return kept.height() + margins.top() + margins.bottom() + 2 * margin();
}

} // namespace corvane::ui
