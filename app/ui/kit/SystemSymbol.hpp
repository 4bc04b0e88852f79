#pragma once

#include "app/presentation/SymbolName.hpp"

#include <QPixmap>

class QColor;

namespace corvane::ui {

// Draws the symbol `size` pixels square in `color`, for a screen of the given pixel ratio. Where
// the desktop's icon theme has an icon of the same meaning under its standard freedesktop name
// ("go-home" for "house"), that icon is shown, in the theme's own colours; otherwise, and for the
// symbols whose colour tells a state, the program's own drawing.
QPixmap systemSymbol(SymbolName name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace corvane::ui
