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
// the same contrast, and so does the ring the style draws round whatever else has the keyboard
// focus (a group's header, a check box's label, a list's current row), where the platform style
// draws a faint wash of the accent (#A6BCCA on #EFEFEF, 1.7:1). A button and a text view with
// the keyboard focus get the ring too: the platform style marks a default button as it marks a
// focused one, and a read-only text view not at all. Everything else is the platform style's.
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
    // The focus ring drawn over `behind` (a selected row's highlight): the focused outline's hue
    // in the shade that also stands out from that colour.
    static QColor focusRing(const QPalette& palette, const QColor& behind);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace corvane::ui
