#pragma once

#include <QPixmap>
#include <string_view>

class QColor;

namespace corvane::ui {

// Draws the symbol known by its system name ("exclamationmark.triangle", "tray", ...) `size`
// pixels square in `color`, for a screen of the given pixel ratio. One table holds every symbol
// the kit knows: most are drawn here, a few come from the desktop's icon theme (in its own
// colours). An unknown name, or a theme icon the desktop lacks, gives a neutral ring.
QPixmap systemSymbol(std::string_view name, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace corvane::ui
