#include "app/ui/StatusIconImage.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvane::ui {
namespace {

constexpr int side = 64;

// The tray's own hues, whatever the desktop's theme: grey for a state that does nothing by
// itself, blue while work goes on or waits for its time, orange when the user is needed, green
// when all is set.
const QColor grey(0x8e, 0x8e, 0x93);
const QColor blue(0x0a, 0x84, 0xff);
const QColor orange(0xff, 0x9f, 0x0a);
const QColor green(0x30, 0xd1, 0x58);

// The outline and fill of a state: a circle for a state of the application itself (starting,
// paused, stopping, working), the shield for what it stands guard over.
enum class Shape { circle, shield };

struct Look {
    Shape shape;
    QColor colour;
};

Look lookOf(DashboardState state) {
    switch (state) {
    case DashboardState::starting:
        return {Shape::circle, grey};
    case DashboardState::off:
        return {Shape::shield, grey};
    case DashboardState::ready:
        return {Shape::shield, green};
    case DashboardState::waiting:
        return {Shape::shield, blue};
    case DashboardState::working:
        return {Shape::circle, blue};
    case DashboardState::attention:
        return {Shape::shield, orange};
    case DashboardState::paused:
    case DashboardState::stopping:
        return {Shape::circle, grey};
    }
    return {Shape::circle, grey};
}

QPen glyphPen() {
    return QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawSeconds(QPainter& painter, const QString& seconds) {
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(seconds.size() > 2 ? 22 : 30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, seconds);
}

// Three dots in a row, centred at the height `y`: under way.
void drawDots(QPainter& painter, double y) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const double x : {20.0, 32.0, 44.0})
        painter.drawEllipse(QPointF(x, y), 4, 4);
}

// The state's own mark, drawn in white over its shape.
void drawMark(QPainter& painter, DashboardState state) {
    switch (state) {
    case DashboardState::starting:
    case DashboardState::working:
        drawDots(painter, 32);
        break;
    case DashboardState::off:
        // A bar across: nothing is answered or resumed.
        painter.setPen(glyphPen());
        painter.drawLine(QPointF(22, 30), QPointF(42, 30));
        break;
    case DashboardState::ready:
        painter.setPen(glyphPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(21, 32), QPointF(29, 40), QPointF(44, 24)}));
        break;
    case DashboardState::waiting:
        // A clock's hands: a resume waits for its time.
        painter.setPen(glyphPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(32, 18), QPointF(32, 32), QPointF(41, 38)}));
        break;
    case DashboardState::attention:
        painter.setPen(glyphPen());
        painter.drawLine(QPointF(32, 18), QPointF(32, 36));
        painter.drawPoint(QPointF(32, 46));
        break;
    case DashboardState::paused:
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(22, 18, 7, 28), 2, 2);
        painter.drawRoundedRect(QRectF(35, 18, 7, 28), 2, 2);
        break;
    case DashboardState::stopping:
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(22, 22, 20, 20), 3, 3);
        break;
    }
}

} // namespace

QPainterPath statusShield() {
    QPainterPath path;
    path.moveTo(32, 4);
    path.lineTo(56, 13);
    path.cubicTo(56, 38, 46, 52, 32, 60);
    path.cubicTo(18, 52, 8, 38, 8, 13);
    path.closeSubpath();
    return path;
}

QIcon statusIconImage(DashboardState state, const std::string& title) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Look look = lookOf(state);
    painter.setBrush(look.colour);
    if (look.shape == Shape::circle)
        painter.drawEllipse(QRectF(4, 4, side - 8, side - 8));
    else
        painter.drawPath(statusShield());
    if (title.empty())
        drawMark(painter, state);
    else
        drawSeconds(painter, QString::fromStdString(title));
    painter.end();
    return QIcon(pixmap);
}

} // namespace corvane::ui
