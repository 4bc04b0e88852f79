/*
 * Paints a countdown from the last ring it was given: a faint full circle, the remaining arc over
 * it and the time left in the centre. It keeps no time itself; a changed ring schedules a repaint.
 */
#include "app/ui/CountdownPanelRing.hpp"

#include "app/ui/kit/DesignFonts.hpp"

#include <QPainter>
#include <QPen>

namespace corvane::ui {
namespace {

constexpr int diameter = 40;
constexpr qreal lineWidth = 3;
// Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
constexpr int fullCircle = 360 * 16;
constexpr int twelveOClock = 90 * 16;

} // namespace

CountdownPanelRing::CountdownPanelRing(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(sizeHint());
    // Digits of equal width keep the centred text from shifting as the seconds change.
    QFont digits = DesignFonts::monospaced();
    digits.setPointSizeF(font().pointSizeF() * 0.8);
    setFont(digits);
}

void CountdownPanelRing::setRing(const CountdownRing& ring) {
    if (ring == ring_)
        return;
    ring_ = ring;
    update();
}

QSize CountdownPanelRing::sizeHint() const {
    return {diameter, diameter};
}

void CountdownPanelRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the stroke falls outside the circle's path, so 1.5 plus 1 pixel of room keeps it
    // unclipped: 40 pixels leave a circle 35 wide.
    const qreal inset = lineWidth / 2 + 1;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);

    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    painter.setPen(QPen(track, lineWidth));
    painter.drawEllipse(circle);

    // The part still ahead, running clockwise from twelve o'clock.
    const int span = static_cast<int>(ring_.remaining * fullCircle);
    if (span > 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), lineWidth, Qt::SolidLine, Qt::RoundCap));
        // A negative span runs clockwise; half remaining is 2880 sixteenths, from the top down to
        // six o'clock.
        painter.drawArc(circle, twelveOClock, -span);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(ring_.timeLeft));
}

} // namespace corvane::ui
