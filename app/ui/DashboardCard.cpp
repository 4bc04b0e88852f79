#include "app/ui/DashboardCard.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace corvane::ui {

DashboardCard::DashboardCard(QWidget* parent)
    : QFrame(parent) {
    layout_.setContentsMargins(padding, padding, padding, padding);
    layout_.setSpacing(spacing);
    // No alignment of the layout as a whole: an aligned layout gets the height its content
    // prefers at its preferred width, and wrapped text given less width than that would take
    // more lines than the card has room for. Unaligned, the card's height follows its width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DashboardCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // A control's background: the base colour of fields and lists, which stands out from the
    // window's background in light and dark themes.
    painter.fillPath(shape, palette().color(QPalette::Base));
}

} // namespace corvane::ui
