#include "app/ui/kit/GroupHeaderButton.hpp"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

namespace corvane::ui {
namespace {

// A button reads "&" as the mark of a shortcut key; "&&" shows one "&".
QString asButtonText(QString title) {
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The fewest characters of a cut title that still say which group it is.
constexpr int shortestTitle = 6;

} // namespace

GroupHeaderButton::GroupHeaderButton(QWidget* parent)
    : QToolButton(parent) {}

void GroupHeaderButton::setTitle(const QString& title) {
    title_ = title;
    setText(asButtonText(title));
    setAccessibleName(title);
    showToolTip();
}

int GroupHeaderButton::titleRoom(int width) const {
    return width - (sizeHint().width() - fontMetrics().horizontalAdvance(title_));
}

QString GroupHeaderButton::shownTitle() const {
    // Eliding measures the text a little wider than the button's own size does: at its size the
    // title shows whole.
    if (width() >= sizeHint().width())
        return title_;
    return fontMetrics().elidedText(title_, Qt::ElideRight, titleRoom(width()));
}

QSize GroupHeaderButton::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const int cut =
        fontMetrics().horizontalAdvance(title_) - fontMetrics().averageCharWidth() * shortestTitle;
    return {whole.width() - std::max(cut, 0), whole.height()};
}

void GroupHeaderButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = asButtonText(shownTitle());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void GroupHeaderButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    showToolTip();
}

void GroupHeaderButton::showToolTip() {
    const QString tip = shownTitle() == title_ ? QString() : title_;
    if (tip != toolTip())
        setToolTip(tip);
}

} // namespace corvane::ui
