/*
 * Makes the pixmap for a named symbol, from the desktop's icon theme where the symbol has an icon
 * there, otherwise from a drawing of its own. systemSymbol() takes the row of the symbols table at
 * the name's index, and drawn() runs that row's function on a transparent pixmap scaled to the
 * 24-unit square. The drawing functions build paths with the helpers at the top; those with marks
 * fill the shape first and cut the marks out afterwards. A compile-time check keeps the table in
 * the order of symbolNames, which the lookup by index rests on.
 */
#include "app/ui/kit/SystemSymbol.hpp"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace corvane::ui {
namespace {

// Symbols are drawn on a 24-unit square and scaled to the size asked for. Outlines are 1.8 units
// wide, so that they keep a whole pixel at 16 pixels. Marks inside a filled shape are cut out of
// it, so they show what lies beneath in any theme.
constexpr double grid = 24;
// At 16 pixels this comes to 1.8 * 16 / 24 = 1.2 pixels.
constexpr double outline = 1.8;

// The round caps also make dots: a line only 0.1 long comes out as a disc about as wide as the
// pen, which is how the dots of the exclamation marks and of the "i" are drawn.
QPen stroke(const QColor& color, double width = outline) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Adds an open line through the points.
void addLine(QPainterPath& path, std::initializer_list<QPointF> points) {
    // Needs at least one point, as the first is read unchecked. The move starts a new subpath, so
    // several lines can go into one path without being joined to each other.
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        path.lineTo(*point);
}

// Cuts the strokes of `mark` out of what was drawn.
void cutOut(QPainter& painter, const QPainterPath& mark, double width) {
    painter.save();
    // This mode clears the pixels whatever the pen's colour, so black stands for no colour here.
    // The mode must be restored, or later drawing on the same painter would erase too.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.strokePath(mark, stroke(Qt::black, width));
    painter.restore();
}

// Cuts the area of `shape` out of what was drawn.
void cutOutArea(QPainter& painter, const QPainterPath& shape) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(shape, Qt::black);
    painter.restore();
}

// The point of a circle around `centre` at `degrees`, counted anticlockwise from three o'clock.
QPointF onCircle(QPointF centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    // The sine is subtracted because y grows downwards: 90 degrees on a circle of radius 8 around
    // (12, 12) gives (12, 4), the top.
    return {centre.x() + radius * std::cos(radians), centre.y() - radius * std::sin(radians)};
}

// A clockwise arc from `from` to `to` degrees (from > to) with a filled arrowhead at its end.
void drawClockwiseArrow(QPainter& painter, const QColor& color, QPointF centre, double radius, double from,
                        double to) {
    QPainterPath arc;
    // Without this move, arcTo() would draw a line from the path's origin to the start of the arc.
    arc.moveTo(onCircle(centre, radius, from));
    // A negative sweep runs clockwise in Qt: from 165 to 35 degrees it is -130.
    arc.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), from, to - from);
    painter.strokePath(arc, stroke(color));
    // The head: its tip ahead along the circle, its base across the end of the arc.
    const double radians = to * std::numbers::pi / 180;
    const QPointF end = onCircle(centre, radius, to);
    // The direction of travel, clockwise, at the arc's end: at 90 degrees, the top, it is (1, 0),
    // to the right, while outward is (0, -1), up. Both have length 1, so the factors below are in
    // grid units.
    const QPointF ahead(std::sin(radians), std::cos(radians));
    const QPointF outward(std::cos(radians), -std::sin(radians));
    QPainterPath head;
    // The head is 4 units long (3.4 ahead of the arc's end, 0.6 behind it) and 6 wide, before its
    // own 1-unit outline. The base lies a little behind the end so that the arc runs into the head
    // without a gap.
    addLine(head, {end + 3.4 * ahead, end + 3.0 * outward - 0.6 * ahead, end - 3.0 * outward - 0.6 * ahead});
    head.closeSubpath();
    painter.setPen(stroke(color, 1.0));
    painter.setBrush(color);
    painter.drawPath(head);
}

// The disc is 22 units wide, which leaves 1 unit free on each side of the square. The circle
// symbols call this before cutOut(), since a mark can only be cut from what is already filled.
void fillCircle(QPainter& painter, const QColor& color) {
    QPainterPath circle;
    circle.addEllipse(QPointF(12, 12), 11, 11);
    painter.fillPath(circle, color);
}

void drawTriangleWithExclamation(QPainter& painter, const QColor& color) {
    QPainterPath triangle;
    addLine(triangle, {{12, 1.5}, {23, 21.5}, {1, 21.5}});
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
    QPainterPath mark;
    addLine(mark, {{12, 8}, {12, 13.5}});
    addLine(mark, {{12, 17.5}, {12, 17.6}});
    cutOut(painter, mark, 2.6);
}

void drawCheckmarkCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    addLine(mark, {{7, 12.5}, {10.5, 16}, {17, 8.5}});
    cutOut(painter, mark, 2.4);
}

void drawCrossCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    addLine(mark, {{8, 8}, {16, 16}});
    addLine(mark, {{16, 8}, {8, 16}});
    cutOut(painter, mark, 2.4);
}

void drawInfoCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    // An "i" with its serifs, so that it does not read as an upturned exclamation mark.
    QPainterPath mark;
    addLine(mark, {{9.8, 10.8}, {12.2, 10.8}, {12.2, 17.2}});
    addLine(mark, {{9.5, 17.2}, {14.8, 17.2}});
    addLine(mark, {{12, 6.6}, {12, 6.7}});
    cutOut(painter, mark, 2.4);
}

void drawExclamationCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    addLine(mark, {{12, 6.5}, {12, 13}});
    addLine(mark, {{12, 17}, {12, 17.1}});
    cutOut(painter, mark, 2.6);
}

// The bars' centres are 5 units apart and each is 2.4 wide, so 2.6 units of the disc stay between
// them.
void drawPauseCircle(QPainter& painter, const QColor& color) {
    fillCircle(painter, color);
    QPainterPath mark;
    addLine(mark, {{9.5, 8}, {9.5, 16}});
    addLine(mark, {{14.5, 8}, {14.5, 16}});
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
    addLine(clock, {{12, 6.5}, {12, 12}, {16, 14.5}});
    painter.strokePath(clock, stroke(color));
}

// The inner lip starts and ends at (2, 13) and (22, 13), corners of the outline, so the two lines
// meet there.
void drawTray(QPainter& painter, const QColor& color) {
    QPainterPath tray;
    addLine(tray, {{2, 13}, {5, 4}, {19, 4}, {22, 13}, {22, 20}, {2, 20}});
    tray.closeSubpath();
    addLine(tray, {{2, 13}, {8, 13}, {9.5, 16}, {14.5, 16}, {16, 13}, {22, 13}});
    painter.strokePath(tray, stroke(color));
}

// The handle starts on the rim: at 45 degrees the circle reaches 10 + 7 * 0.707 = 14.95 on both
// axes, next to (15, 15).
void drawMagnifyingGlass(QPainter& painter, const QColor& color) {
    QPainterPath glass;
    glass.addEllipse(QPointF(10, 10), 7, 7);
    addLine(glass, {{15, 15}, {21.5, 21.5}});
    painter.strokePath(glass, stroke(color, 2.2));
}

void drawDisplay(QPainter& painter, const QColor& color) {
    QPainterPath display;
    display.addRoundedRect(QRectF(2, 3, 20, 14), 2, 2);
    addLine(display, {{12, 17}, {12, 21}});
    addLine(display, {{7.5, 21}, {16.5, 21}});
    painter.strokePath(display, stroke(color));
}

// The shoulders' ends are about 9.55 units from the centre, and with half the stroke they reach
// 10.35, past the ring's inner edge at 10.5 - 0.8 = 9.7. So they run into the ring but not beyond
// it.
void drawPersonCircle(QPainter& painter, const QColor& color) {
    QPainterPath person;
    person.addEllipse(QPointF(12, 12), 10.5, 10.5);
    person.addEllipse(QPointF(12, 9.5), 3.5, 3.5);
    person.moveTo(5.5, 19);
    person.cubicTo(7, 15.5, 17, 15.5, 18.5, 19);
    painter.strokePath(person, stroke(color, 1.6));
}

void drawHouse(QPainter& painter, const QColor& color) {
    QPainterPath house;
    addLine(house, {{2.5, 11.5}, {12, 3}, {21.5, 11.5}});
    // At x = 5.5 the roof line is at about y = 8.8, so walls that start at 9 meet it without
    // sticking out above.
    addLine(house, {{5.5, 9}, {5.5, 21}, {18.5, 21}, {18.5, 9}});
    addLine(house, {{10, 21}, {10, 15}, {14, 15}, {14, 21}});
    painter.strokePath(house, stroke(color));
}

// Two arrows chasing each other round a circle: automation that keeps going.
void drawCirclingArrows(QPainter& painter, const QColor& color) {
    const QPointF centre(12, 12);
    // The second arrow is the first turned by 180 degrees. Each arc covers 130 degrees, which
    // leaves 50 between one arc's end and the next one's start; the head takes up about 23 of
    // them.
    drawClockwiseArrow(painter, color, centre, 8, 165, 35);
    drawClockwiseArrow(painter, color, centre, 8, -15, -145);
}

// One arrow round most of a circle, ending at the top.
void drawClockwiseArrowCircle(QPainter& painter, const QColor& color) {
    // The sweep is 285 degrees, and -250 is the same place as 110, a little left of the top. The
    // head points right from there, which brings its tip to about (12.5, 3.8).
    drawClockwiseArrow(painter, color, QPointF(12, 12.5), 8, 35, -250);
}

void drawChecklist(QPainter& painter, const QColor& color) {
    QPainterPath list;
    for (const double y : {5.5, 12.0, 18.5}) {
        addLine(list, {{2.5, y}, {4.5, y + 2}, {8, y - 2}});
        addLine(list, {{11.5, y}, {21.5, y}});
    }
    painter.strokePath(list, stroke(color));
}

// The person behind is only a smaller head and one shoulder. Nothing is filled that could hide
// lines, so the part covered by the person in front is simply not drawn.
void drawTwoPeople(QPainter& painter, const QColor& color) {
    QPainterPath people;
    people.addEllipse(QPointF(9, 8.5), 3.4, 3.4);
    people.moveTo(2.5, 20);
    people.cubicTo(3, 14, 15, 14, 15.5, 20);
    people.addEllipse(QPointF(16.5, 6.5), 2.8, 2.8);
    people.moveTo(16, 12);
    people.cubicTo(19.5, 11.5, 21.5, 14, 21.5, 17.5);
    painter.strokePath(people, stroke(color));
}

void drawGear(QPainter& painter, const QColor& color) {
    QPainterPath gear;
    gear.addEllipse(QPointF(12, 12), 7.5, 7.5);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(-1.9, -11, 3.8, 5.5), 1, 1);
        // The bar is laid out around the origin, turned there first and then moved to the centre;
        // the calls on the transform apply last to first. Each tooth reaches from 5.5 to 11 units
        // out, so it overlaps the disc of radius 7.5 by 2 and sticks out by 3.5.
        gear.addPath(QTransform().translate(12, 12).rotate(tooth * 45).map(bar));
    }
    // Merges disc and teeth into one outline. A path fills by the odd-even rule unless told
    // otherwise, so the overlaps would stay empty.
    gear = gear.simplified();
    painter.fillPath(gear, color);
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
    cutOutArea(painter, hole);
}

void drawSliders(QPainter& painter, const QColor& color) {
    QPainterPath lines;
    QPainterPath knobs;
    // Each pair is the line's y first, then the x of its knob.
    const std::array<std::pair<double, double>, 3> sliders{{{5.5, 15.5}, {12, 7.5}, {18.5, 13}}};
    for (const auto& [y, x] : sliders) {
        addLine(lines, {{2.5, y}, {21.5, y}});
        knobs.addEllipse(QPointF(x, y), 2.6, 2.6);
    }
    painter.strokePath(lines, stroke(color));
    painter.fillPath(knobs, color);
}

void drawChevronLeft(QPainter& painter, const QColor& color) {
    QPainterPath chevron;
    addLine(chevron, {{15.5, 4}, {7.5, 12}, {15.5, 20}});
    painter.strokePath(chevron, stroke(color, 2.4));
}

void drawPointer(QPainter& painter, const QColor& color) {
    QPainterPath pointer;
    addLine(pointer,
            {{5.5, 2.5}, {5.5, 19.5}, {9.8, 15.6}, {12.8, 21.8}, {15.6, 20.5}, {12.7, 14.4}, {18.5, 14.4}});
    pointer.closeSubpath();
    painter.strokePath(pointer, stroke(color, 1.6));
}

void drawTerminal(QPainter& painter, const QColor& color) {
    QPainterPath terminal;
    terminal.addRoundedRect(QRectF(2, 3.5, 20, 17), 2.5, 2.5);
    addLine(terminal, {{6, 9}, {9.5, 12}, {6, 15}});
    addLine(terminal, {{11.5, 15.5}, {17, 15.5}});
    painter.strokePath(terminal, stroke(color));
}

// The second line runs from the notch at (11, 13.5) to the nose, both corners of the outline, and
// makes the fold.
void drawPaperPlane(QPainter& painter, const QColor& color) {
    QPainterPath plane;
    addLine(plane, {{2.5, 10.5}, {21.5, 2.5}, {14.5, 21.5}, {11, 13.5}});
    plane.closeSubpath();
    addLine(plane, {{11, 13.5}, {21.5, 2.5}});
    painter.strokePath(plane, stroke(color));
}

void drawFolder(QPainter& painter, const QColor& color) {
    QPainterPath folder;
    addLine(folder, {{2.5, 19.5}, {2.5, 4.5}, {9, 4.5}, {11, 7}, {21.5, 7}, {21.5, 19.5}});
    folder.closeSubpath();
    addLine(folder, {{2.5, 10}, {21.5, 10}});
    painter.strokePath(folder, stroke(color));
}

void drawDocument(QPainter& painter, const QColor& color) {
    QPainterPath page;
    addLine(page, {{5, 2.5}, {13.5, 2.5}, {19, 8}, {19, 21.5}, {5, 21.5}});
    page.closeSubpath();
    // The folded corner: its ends are the two ends of the slanted edge, so together they close a
    // small triangle.
    addLine(page, {{13.5, 2.5}, {13.5, 8}, {19, 8}});
    painter.strokePath(page, stroke(color));
}

void drawTrash(QPainter& painter, const QColor& color) {
    QPainterPath trash;
    addLine(trash, {{3, 6}, {21, 6}});
    addLine(trash, {{9, 6}, {9, 3}, {15, 3}, {15, 6}});
    addLine(trash, {{5.5, 6}, {7, 21.5}, {17, 21.5}, {18.5, 6}});
    addLine(trash, {{10, 10}, {10, 17.5}});
    addLine(trash, {{14, 10}, {14, 17.5}});
    painter.strokePath(trash, stroke(color));
}

// One row of the table below. The name serves only the compile-time check; a row with a theme name
// still needs its drawing, for themes that lack the icon.
struct Symbol {
    std::string_view name;
    void (*draw)(QPainter&, const QColor&);
    // The freedesktop icon of the same meaning, when there is one and the symbol's colour tells
    // nothing; none for the rest.
    const char* themeName;
};

// In the order of symbolNames.
constexpr std::array<Symbol, symbolNames.size()> symbols{{
    {"house", drawHouse, "go-home"},
    {"arrow.trianglehead.2.clockwise.rotate.90", drawCirclingArrows, nullptr},
    {"checklist", drawChecklist, nullptr},
    {"clock", drawClock, nullptr},
    {"person.2", drawTwoPeople, nullptr},
    {"gearshape", drawGear, "preferences-system"},
    {"slider.horizontal.3", drawSliders, nullptr},
    {"chevron.left", drawChevronLeft, "go-previous"},
    {"exclamationmark.triangle", drawTriangleWithExclamation, nullptr},
    {"exclamationmark.circle", drawExclamationCircle, nullptr},
    {"checkmark.circle", drawCheckmarkCircle, nullptr},
    {"xmark.circle", drawCrossCircle, nullptr},
    {"info.circle", drawInfoCircle, nullptr},
    {"pause.circle", drawPauseCircle, nullptr},
    {"circle.fill", drawSmallDot, nullptr},
    {"person.crop.circle", drawPersonCircle, nullptr},
    {"display", drawDisplay, "video-display"},
    {"arrow.clockwise", drawClockwiseArrowCircle, nullptr},
    {"cursorarrow", drawPointer, nullptr},
    // Not "utilities-terminal": that is the terminal program's own icon, in the program's colours
    // (a dark filled box in many themes), not a sign drawn in the colour of the text beside it.
    {"terminal", drawTerminal, nullptr},
    {"paperplane", drawPaperPlane, "mail-send"},
    {"tray", drawTray, nullptr},
    {"magnifyingglass", drawMagnifyingGlass, "system-search"},
    {"folder", drawFolder, "folder"},
    {"doc", drawDocument, "text-x-generic"},
    {"trash", drawTrash, "user-trash"},
}};

// Also catches a row left out at the end: the array then holds a last row with an empty name and
// no drawing, which fails the comparison.
constexpr bool inTheOrderOfSymbolNames() {
    for (std::size_t index = 0; index < symbols.size(); ++index)
        if (symbols[index].name != symbolNames[index] || symbols[index].draw == nullptr)
            return false;
    return true;
}
static_assert(inTheOrderOfSymbolNames(), "every symbol name has its drawing, in the order of symbolNames");

QPixmap drawn(void (*draw)(QPainter&, const QColor&), int size, const QColor& color, qreal devicePixelRatio) {
    // Size 16 at a ratio of 2 gives a pixmap of 32 by 32 device pixels. The painter keeps working
    // in the 16 logical units, so the scale below does not count the ratio again.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, and the cut-out marks need an alpha channel to become
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / grid, size / grid);
    draw(painter, color);
    return pixmap;
}

} // namespace

QPixmap systemSymbol(SymbolName name, int size, const QColor& color, qreal devicePixelRatio) {
    const Symbol& symbol = symbols[name.index()];
    if (symbol.themeName != nullptr) {
        // A theme icon comes in the theme's own colours; `color` has an effect only on the
        // drawings. When the theme has no such icon, the symbol's drawing takes its place.
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(symbol.themeName));
        if (!icon.isNull())
            return icon.pixmap(QSize(size, size), devicePixelRatio);
    }
    return drawn(symbol.draw, size, color, devicePixelRatio);
}

} // namespace corvane::ui
