#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace corvane::ui {

// Where the application's windows go on the screen. Every place lies inside the available area
// it is given (the screen less its panels and docks) as far as the window fits in it, so that no
// part of a window, its menu bar and header least of all, opens out of reach.
struct WindowPlacement {
    QSize minimum; // the smallest size the window may be given
    QSize size;
    QPoint topLeft; // of the window's frame

    // A window centred in the area, with its wanted size and its minimum shrunk to what the area
    // holds once the frame around the window (the title bar and borders) is counted.
    static WindowPlacement centred(const QRect& area, QSize minimum, QSize wanted, QMargins frame = {});

    // The top-left corner of a window of `size` in the area's top-right corner, `margin` from
    // its edges, that covers none of `keepClear` (the tray's icon and its open menu): moved down
    // below what it would cover, or to its left where below does not fit; kept inside the area.
    static QPoint topRightClearOf(const QRect& area, QSize size, int margin,
                                  const std::vector<QRect>& keepClear);
};

} // namespace corvane::ui
