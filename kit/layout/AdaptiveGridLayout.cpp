/*
 * Arranges cards row by row in equal-width columns, centred in the space given. Measuring and
 * placing both go through arrange(), which derives the columns from the frame width and asks each
 * card for its size at the cell width, so the two agree when given the same width.
 */
#include "kit/layout/AdaptiveGridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

int AdaptiveGridLayout::columnCount(double width) const {
    // A row of n columns needs n minimum widths and n - 1 gaps, hence the spacing added on both
    // sides of the division. With a minimum of 200 and spacing of 20, a width of 700 gives 720 /
    // 220 = 3.27, so 3 columns.
    const double fitting = std::floor((width + spacing_) / (minimumCardWidth_ + spacing_));
    // A minimum width of zero would allow endless columns; the cap keeps the count a number.
    return fitting >= 1 ? static_cast<int>(std::min(fitting, 10000.0)) : 1;
}

double AdaptiveGridLayout::columnWidth(double width) const {
    const int columns = columnCount(width);
    const double share = (width - (columns - 1) * spacing_) / columns;
    return std::clamp(share, 0.0, maximumCardWidth_);
}

LayoutSize AdaptiveGridLayout::sizeThatFits(std::optional<double> width,
                                            std::span<const LayoutChild> cards) const {
    const double gridWidth = width ? std::min(std::max(*width, 0.0), frameMaxWidth) : minimumCardWidth_;
    double bottom = 0;
    for (const LayoutRect& frame : arrange(0, 0, gridWidth, cards))
        bottom = std::max(bottom, frame.bottom());
    // The proposed width is reported back even when the grid was capped narrower; place() then
    // centres the frame within its bounds.
    return LayoutSize{width.value_or(gridWidth), bottom};
}

std::vector<LayoutRect> AdaptiveGridLayout::place(const LayoutRect& bounds,
                                                  std::span<const LayoutChild> cards) const {
    const double frameWidth = std::clamp(bounds.width, 0.0, frameMaxWidth);
    return arrange(bounds.x + (bounds.width - frameWidth) / 2, bounds.y, frameWidth, cards);
}

std::vector<LayoutRect> AdaptiveGridLayout::arrange(double left, double top, double width,
                                                    std::span<const LayoutChild> cards) const {
    const int columns = columnCount(width);
    const double cellWidth = columnWidth(width);
    // The columns together may be narrower than the frame: they stay centred in it.
    const double gridLeft = left + (width - (columns * cellWidth + (columns - 1) * spacing_)) / 2;
    std::vector<LayoutRect> frames;
    frames.reserve(cards.size());
    double rowTop = top;
    double rowHeight = 0;
    for (std::size_t index = 0; index < cards.size(); ++index) {
        const auto column = static_cast<int>(index % static_cast<std::size_t>(columns));
        if (column == 0 && index > 0) {
            // A new row starts below the tallest card of the row just finished, so cards of uneven
            // height in one row do not run into the next.
            rowTop += rowHeight + spacing_;
            rowHeight = 0;
        }
        const LayoutSize size = cards[index](cellWidth);
        const double cardWidth = std::min(size.width, cellWidth);
        const double cellLeft = gridLeft + column * (cellWidth + spacing_);
        frames.push_back(LayoutRect{cellLeft + (cellWidth - cardWidth) / 2, rowTop, cardWidth, size.height});
        rowHeight = std::max(rowHeight, size.height);
    }
    return frames;
}

} // namespace corvane
