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
    const QMargins margins = contentsMargins();
    // A line of text is drawn with its leading: the line spacing, not the font's bare height.
    return std::max(fontMetrics().height(), fontMetrics().lineSpacing()) + margins.top() + margins.bottom() +
           2 * margin();
}

} // namespace corvane::ui
