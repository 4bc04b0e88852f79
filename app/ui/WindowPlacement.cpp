#include "app/ui/WindowPlacement.hpp"

#include <algorithm>

namespace corvane::ui {
namespace {

// The top-left corner of a window of `size` moved just as far as it takes to lie inside the area;
// a window larger than the area keeps its top-left corner at the area's.
QPoint keptInside(const QRect& area, QPoint topLeft, QSize size) {
    const int x = std::max(area.left(), std::min(topLeft.x(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(topLeft.y(), area.top() + area.height() - size.height()));
    return {x, y};
}

} // namespace

WindowPlacement WindowPlacement::centred(const QRect& area, QSize minimum, QSize wanted, QMargins frame) {
    const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    WindowPlacement placement;
    placement.minimum = minimum.boundedTo(room);
    placement.size = wanted.boundedTo(room).expandedTo(placement.minimum);
    const QSize outer = placement.size.grownBy(frame);
    QRect frameRect(QPoint(), outer);
    frameRect.moveCenter(area.center());
    placement.topLeft = keptInside(area, frameRect.topLeft(), outer);
    return placement;
}

QPoint WindowPlacement::topRightClearOf(const QRect& area, QSize size, int margin,
                                        const std::vector<QRect>& keepClear) {
    QRect window(QPoint(area.left() + area.width() - size.width() - margin, area.top() + margin), size);
    // Each step leaves one covered rectangle behind; a few steps settle any tray's icon and menu.
    for (std::size_t step = 0; step <= 2 * keepClear.size(); ++step) {
        const auto covered = std::ranges::find_if(
            keepClear, [&](const QRect& clear) { return clear.isValid() && clear.intersects(window); });
        if (covered == keepClear.end())
            break;
        const int below = covered->bottom() + 1 + margin;
        if (below + size.height() <= area.top() + area.height())
            window.moveTop(below);
        else
            window.moveLeft(covered->left() - margin - size.width());
    }
    return keptInside(area, window.topLeft(), size);
}

} // namespace corvane::ui
