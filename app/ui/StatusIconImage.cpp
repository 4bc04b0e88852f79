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

QColor colourOf(StatusIcon icon) {
    switch (icon) {
    case StatusIcon::paused:
        return QColor(0x8e, 0x8e, 0x93);
    case StatusIcon::counting:
        return QColor(0x0a, 0x84, 0xff);
    case StatusIcon::attention:
        return QColor(0xff, 0x9f, 0x0a);
    case StatusIcon::running:
        return QColor(0x30, 0xd1, 0x58);
    }
    return Qt::gray;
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

QIcon statusIconImage(StatusIcon icon, const std::string& title) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(icon));
    const QString seconds = QString::fromStdString(title);

    switch (icon) {
    case StatusIcon::paused:
        painter.drawEllipse(QRectF(4, 4, side - 8, side - 8));
        if (seconds.isEmpty()) {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(22, 18, 7, 28), 2, 2);
            painter.drawRoundedRect(QRectF(35, 18, 7, 28), 2, 2);
        } else {
            drawSeconds(painter, seconds);
        }
        break;
    case StatusIcon::counting:
        painter.drawEllipse(QRectF(4, 4, side - 8, side - 8));
        drawSeconds(painter, seconds);
        break;
    case StatusIcon::attention:
        painter.drawPath(statusShield());
        painter.setPen(glyphPen());
        painter.drawLine(QPointF(32, 18), QPointF(32, 36));
        painter.drawPoint(QPointF(32, 46));
        break;
    case StatusIcon::running:
        painter.drawPath(statusShield());
        painter.setPen(glyphPen());
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(21, 32), QPointF(29, 40), QPointF(44, 24)}));
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace corvane::ui
