#pragma once

#include <QColor>
#include <string_view>

class QPalette;

// The kit's semantic colours. Those that follow the theme are read from a palette when used, so
// they change with light and dark themes; green, orange and red are fixed sRGB colours.
namespace corvane::ui::DesignColors {

QColor label(const QPalette& palette);               // the primary text colour
QColor secondaryLabel(const QPalette& palette);      // the primary text colour, faded
QColor tertiaryLabel(const QPalette& palette);       // the secondary text colour at 60 %
QColor background(const QPalette& palette);          // a window's background
QColor secondaryBackground(const QPalette& palette); // the background of lists and fields
QColor groupedBackground(const QPalette& palette);   // the same as background
QColor separator(const QPalette& palette);
QColor fill(const QPalette& palette);          // a control's face
QColor secondaryFill(const QPalette& palette); // a control's face at 60 %
QColor accent(const QPalette& palette);        // the user's highlight colour

QColor green();
QColor orange();
QColor red();

// The colour at `opacity` times its own opacity.
QColor withOpacity(QColor color, double opacity);
// The colour of hexadecimal text such as "#1E90FF" (see HexColor).
QColor fromHex(std::string_view text);

} // namespace corvane::ui::DesignColors
