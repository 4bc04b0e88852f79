#include "app/ui/kit/StatusLine.hpp"

#include <algorithm>

namespace corvane::ui {

StatusLine::StatusLine(QWidget* parent)
    : QLabel(parent) {
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
}

QSize StatusLine::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), std::max(hint.height(), lineHeight())};
}

QSize StatusLine::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {hint.width(), std::max(hint.height(), lineHeight())};
}

int StatusLine::heightForWidth(int width) const {
    return std::max(QLabel::heightForWidth(width), lineHeight());
}

int StatusLine::lineHeight() const {
    // Measured as the label measures its text, which is a little taller than the font's height.
    const QRect line = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::TextWordWrap | alignment(),
                                                  QStringLiteral("Xg"));
    const QMargins margins = contentsMargins();
    return line.height() + margins.top() + margins.bottom() + 2 * margin();
}

} // namespace corvane::ui
