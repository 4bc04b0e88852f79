#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cmath>
#include <cstdlib>

// What the kit's widget tests share: a widget of a chosen preferred size, and colour checks on
// grabbed pictures.
namespace corvane::testing {

// The light palette the desktop gives by default (window #EFEFEF, lists and cards white), and
// dark ones, as dark desktop themes give them: the window a little lighter than lists and cards.
inline QPalette darkPalette(QColor window = QColor(0x35, 0x35, 0x35),
                            QColor base = QColor(0x2A, 0x2A, 0x2A)) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Mid, window.darker(140));
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    return palette;
}

// A widget that prefers `hint` and can shrink to nothing, as a layout child of known size.
class SizedBox final : public QWidget {
public:
    explicit SizedBox(QSize hint, QWidget* parent = nullptr)
        : QWidget(parent)
        , hint_(hint) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

// The colour seen where `color` is drawn over the opaque `below`.
inline QColor composited(const QColor& color, const QColor& below) {
    const double alpha = color.alphaF();
    const auto mix = [alpha](int top, int bottom) {
        return static_cast<int>(std::lround(top * alpha + bottom * (1 - alpha)));
    };
    return QColor(mix(color.red(), below.red()), mix(color.green(), below.green()),
                  mix(color.blue(), below.blue()));
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the area has the colour.
inline bool contains(const QImage& image, const QRect& area, const QColor& color, int tolerance = 3) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

} // namespace corvane::testing
