#pragma once

#include <QColor>
#include <QProxyStyle>

class QApplication;
class QPalette;

namespace corvane::ui {

// The platform's style with the outline of check boxes drawn so that it stands out from what
// surrounds it at 3:1, the least a control needs to be seen, in light and dark palettes alike:
// the window's background and the lists' and cards' (a dark theme's outline is otherwise nearly
// the colour of its window). The keyboard focus keeps its own outline, in the accent colour at
// the same contrast. Everything else is the platform style's.
class ControlContrastStyle final : public QProxyStyle {
public:
    // The contrast an indicator's outline reaches against its surroundings.
    static constexpr double minimumContrast = 3.0;

    // Over the application's default style.
    ControlContrastStyle();

    // Makes the style the application's; the application owns it.
    static void install(QApplication& application);

    // The outline of an indicator in the palette, with and without the keyboard focus.
    static QColor outline(const QPalette& palette);
    static QColor focusedOutline(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace corvane::ui
