/*
 * Draws the application's icon from vector shapes and registers the names and icon with Qt. The
 * drawing, rendered at several sizes, is the fallback for the theme's icon.
 */
#include "app/ui/ApplicationIdentity.hpp"

#include "app/ui/StatusIconImage.hpp"
#include "app/ui/kit/QtText.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

namespace corvane::ui {

QImage ApplicationIdentity::drawnIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit square.
    painter.scale(size / 64.0, size / 64.0);
    // The gradient spans y = 2 to 62, the same as the tile, so both end colours reach its edges.
    QLinearGradient tile(0, 2, 0, 62);
    tile.setColorAt(0, QColor(0x3a, 0x8d, 0xff));
    tile.setColorAt(1, QColor(0x0a, 0x5c, 0xd6));
    QPainterPath background;
    background.addRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    painter.fillPath(background, tile);

    // The tray icon's shield, three quarters as large, in the middle of the tile.
    const QTransform smaller = QTransform().translate(32, 32).scale(0.75, 0.75).translate(-32, -32);
    // The centre (32, 32) stays in place: x = 12 becomes 32 + (12 - 32) * 0.75 = 17.
    painter.fillPath(smaller.map(statusShield()), Qt::white);

    QPainterPath check;
    check.moveTo(23.5, 32);
    check.lineTo(29.5, 38);
    check.lineTo(41, 25.5);
    painter.strokePath(check, QPen(QColor(0x0a, 0x5c, 0xd6), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return image;
}

QIcon ApplicationIdentity::icon() {
    QIcon drawn;
    // Each size is drawn afresh rather than scaled from one image; at 16 pixels a unit is 0.25
    // pixel, so the tile is 15 pixels wide.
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
