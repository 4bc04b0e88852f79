#pragma once

#include <QColor>
#include <initializer_list>
#include <string_view>

class QPalette;

// The kit's semantic colours. Those that follow the theme are read from a palette when used, so
// they change with light and dark themes. Green, orange and red keep their meaning in every
// theme: as text they take the shade of the hue that reads at 4.5:1 on both of the palette's
// backgrounds (the window's, and the lists' and cards'), darker in a light theme, lighter in a
// dark one.
namespace corvane::ui::DesignColors {

QColor label(const QPalette& palette);               // the primary text colour
QColor secondaryLabel(const QPalette& palette);      // the primary text colour, faded
QColor tertiaryLabel(const QPalette& palette);       // fainter still, as far as it stays readable
QColor background(const QPalette& palette);          // a window's background
QColor secondaryBackground(const QPalette& palette); // the background of lists, fields and cards
QColor groupedBackground(const QPalette& palette);   // the same as background
QColor separator(const QPalette& palette);
QColor fill(const QPalette& palette);          // a control's face
QColor secondaryFill(const QPalette& palette); // a control's face at 60 %
QColor accent(const QPalette& palette);        // the user's highlight colour

// Success, warnings (and the one-line fixes that go with them) and errors, as text.
QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor red(const QPalette& palette);

// The hues themselves, for fills that carry no text of their own colour.
QColor greenHue();
QColor orangeHue();
QColor redHue();

// The shade of the colour that reads as small text (4.5:1) on every one of the backgrounds, or
// that reaches another minimum (3:1 for a control's outline).
QColor readableOn(const QColor& color, std::initializer_list<QColor> backgrounds, double minimum = 4.5);
// The opaque colour that `color`, at its opacity, gives drawn over `background`.
QColor over(const QColor& color, const QColor& background);
// The colour at `opacity` times its own opacity.
QColor withOpacity(QColor color, double opacity);
// The colour of hexadecimal text such as "#1E90FF" (see HexColor).
QColor fromHex(std::string_view text);

} // namespace corvane::ui::DesignColors
