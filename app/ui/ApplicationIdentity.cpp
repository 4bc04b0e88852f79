#include "app/ui/ApplicationIdentity.hpp"

#include "app/ui/kit/QtText.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvane::ui {

QImage ApplicationIdentity::drawnIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit square.
    painter.scale(size / 64.0, size / 64.0);
    QLinearGradient tile(0, 2, 0, 62);
    tile.setColorAt(0, QColor(0x3a, 0x8d, 0xff));
    tile.setColorAt(1, QColor(0x0a, 0x5c, 0xd6));
    QPainterPath background;
    background.addRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.fillPath(background, tile);

    QPainterPath shield;
    shield.moveTo(32, 10);
    shield.lineTo(50, 17);
    shield.cubicTo(50, 36, 43, 47, 32, 54);
    shield.cubicTo(21, 47, 14, 36, 14, 17);
    shield.closeSubpath();
    painter.fillPath(shield, Qt::white);

    QPainterPath check;
    check.moveTo(23.5, 32);
    check.lineTo(29.5, 38);
    check.lineTo(41, 25.5);
    painter.strokePath(check, QPen(QColor(0x0a, 0x5c, 0xd6), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return image;
}

QIcon ApplicationIdentity::icon() {
    QIcon drawn;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(QPixmap::fromImage(drawnIcon(size)));
    return QIcon::fromTheme(qText(iconName), drawn);
}

void ApplicationIdentity::apply() {
    QGuiApplication::setApplicationName(qText(windowClass));
    QGuiApplication::setDesktopFileName(qText(desktopEntry));
    QGuiApplication::setWindowIcon(icon());
}

} // namespace corvane::ui
