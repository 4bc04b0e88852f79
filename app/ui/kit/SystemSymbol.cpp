#include "app/ui/kit/SystemSymbol.hpp"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

namespace corvane::ui {
namespace {

// Symbols are drawn on a 24-unit square and scaled to the size asked for. Marks inside a filled
// shape are cut out of it, so they show what lies beneath in any theme.
constexpr double grid = 24;

QPen stroke(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Cuts the strokes of `mark` out of what was drawn.
void cutOut(QPainter& painter, const QPainterPath& mark, double width) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.strokePath(mark, stroke(Qt::black, width));
    painter.restore();
}

void drawTriangleWithExclamation(QPainter& painter, const QColor& color) {
    QPainterPath triangle;
    triangle.moveTo(12, 1.5);
    triangle.lineTo(23, 21.5);
    triangle.lineTo(1, 21.5);
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
    QPainterPath mark;
    mark.moveTo(12, 8);
    mark.lineTo(12, 13.5);
    mark.moveTo(12, 17.5);
    mark.lineTo(12, 17.6);
    cutOut(painter, mark, 2.6);
}

void fillCircle(QPainter& painter, const QColor& color) {
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 11, 11);
    painter.fillPath(circle, color);
}

void drawCheckmarkCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    mark.moveTo(7, 12.5);
    mark.lineTo(10.5, 16);
    mark.lineTo(17, 8.5);
    cutOut(painter, mark, 2.4);
}

void drawCrossCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    mark.moveTo(8, 8);
    mark.lineTo(16, 16);
    mark.moveTo(16, 8);
    mark.lineTo(8, 16);
    cutOut(painter, mark, 2.4);
}

void drawInfoCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    mark.moveTo(12, 11);
    mark.lineTo(12, 17);
    mark.moveTo(12, 7);
    mark.lineTo(12, 7.1);
    cutOut(painter, mark, 2.6);
}

void drawExclamationCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    mark.moveTo(12, 6.5);
    mark.lineTo(12, 13);
    mark.moveTo(12, 17);
    mark.lineTo(12, 17.1);
    cutOut(painter, mark, 2.6);
}

void drawPauseCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    mark.moveTo(9.5, 8);
    mark.lineTo(9.5, 16);
    mark.moveTo(14.5, 8);
    mark.lineTo(14.5, 16);
    cutOut(painter, mark, 2.4);
}

void drawSmallDot(QPainter& painter, const QColor& color) {
    QPainterPath dot;
    dot.addEllipse(QPointF(12, 12), 6, 6);
    painter.fillPath(dot, color);
}

void drawClock(QPainter& painter, const QColor& color) {
    QPainterPath clock;
    clock.addEllipse(QPointF(12, 12), 9.5, 9.5);
    clock.moveTo(12, 6.5);
    clock.lineTo(12, 12);
    clock.lineTo(16, 14.5);
    painter.strokePath(clock, stroke(color, 1.8));
}

void drawTray(QPainter& painter, const QColor& color) {
    QPainterPath tray;
    tray.moveTo(2, 13);
    tray.lineTo(5, 4);
    tray.lineTo(19, 4);
    tray.lineTo(22, 13);
    tray.lineTo(22, 20);
    tray.lineTo(2, 20);
    tray.closeSubpath();
    tray.moveTo(2, 13);
    tray.lineTo(8, 13);
    tray.lineTo(9.5, 16);
    tray.lineTo(14.5, 16);
    tray.lineTo(16, 13);
    tray.lineTo(22, 13);
    painter.strokePath(tray, stroke(color, 1.8));
}

void drawMagnifyingGlass(QPainter& painter, const QColor& color) {
    QPainterPath glass;
    glass.addEllipse(QPointF(10, 10), 7, 7);
    glass.moveTo(15, 15);
    glass.lineTo(21.5, 21.5);
    painter.strokePath(glass, stroke(color, 2.2));
}

void drawDisplay(QPainter& painter, const QColor& color) {
    QPainterPath display;
    display.addRoundedRect(QRectF(2, 3, 20, 14), 2, 2);
    display.moveTo(12, 17);
    display.lineTo(12, 21);
    display.moveTo(7.5, 21);
    display.lineTo(16.5, 21);
    painter.strokePath(display, stroke(color, 1.8));
}

void drawPersonCircle(QPainter& painter, const QColor& color) {
    QPainterPath person;
    person.addEllipse(QPointF(12, 12), 10.5, 10.5);
    person.addEllipse(QPointF(12, 9.5), 3.5, 3.5);
    person.moveTo(5.5, 19);
    person.cubicTo(7, 15.5, 17, 15.5, 18.5, 19);
    painter.strokePath(person, stroke(color, 1.6));
}

void drawRing(QPainter& painter, const QColor& color) {
    QPainterPath ring;
    ring.addEllipse(QPointF(12, 12), 9, 9);
    painter.strokePath(ring, stroke(color, 2));
}

struct Symbol {
    std::string_view name;
    void (*draw)(QPainter&, const QColor&); // drawn here, or
    const char* themeName;                  // taken from the icon theme
};

constexpr std::array<Symbol, 26> symbols{{
    {"exclamationmark.triangle", drawTriangleWithExclamation, nullptr},
    {"checkmark.circle", drawCheckmarkCircle, nullptr},
    {"xmark.circle", drawCrossCircle, nullptr},
    {"info.circle", drawInfoCircle, nullptr},
    {"tray", drawTray, nullptr},
    {"magnifyingglass", drawMagnifyingGlass, nullptr},
    {"display", drawDisplay, nullptr},
    {"person.crop.circle", drawPersonCircle, nullptr},
    {"folder", nullptr, "folder"},
    {"doc", nullptr, "text-x-generic"},
    {"trash", nullptr, "user-trash"},
    {"gearshape", nullptr, "preferences-system"},
    {"exclamationmark.circle", drawExclamationCircle, nullptr},
    {"pause.circle", drawPauseCircle, nullptr},
    {"circle.fill", drawSmallDot, nullptr},
    {"clock", drawClock, nullptr},
    {"house", nullptr, "go-home"},
    {"checklist", nullptr, "view-list-details"},
    {"person.2", nullptr, "system-users"},
    {"slider.horizontal.3", nullptr, "preferences-other"},
    {"arrow.trianglehead.2.clockwise.rotate.90", nullptr, "view-refresh"},
    {"arrow.clockwise", nullptr, "view-refresh"},
    {"cursorarrow", nullptr, "input-mouse"},
    {"terminal", nullptr, "utilities-terminal"},
    {"paperplane", nullptr, "mail-send"},
    {"chevron.left", nullptr, "go-previous"},
}};

const Symbol* find(std::string_view name) {
    const auto found = std::ranges::find(symbols, name, &Symbol::name);
    return found == symbols.end() ? nullptr : &*found;
}

QPixmap drawn(void (*draw)(QPainter&, const QColor&), int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / grid, size / grid);
    draw(painter, color);
    return pixmap;
}

} // namespace

QPixmap systemSymbol(std::string_view name, int size, const QColor& color, qreal devicePixelRatio) {
    const Symbol* symbol = find(name);
    if (symbol != nullptr && symbol->draw != nullptr)
        return drawn(symbol->draw, size, color, devicePixelRatio);
    if (symbol != nullptr) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(symbol->themeName));
        if (!icon.isNull())
            return icon.pixmap(QSize(size, size), devicePixelRatio);
    }
    return drawn(drawRing, size, color, devicePixelRatio);
}

} // namespace corvane::ui
