#pragma once

#include "kit/DesignTokens.hpp"
#include "kit/layout/LayoutGeometry.hpp"

#include <optional>
#include <span>
#include <vector>

namespace corvane {

// A grid of cards whose column count follows the width: as many columns as fit at the minimum
// card width, at least one, sharing the width up to the maximum card width each. The grid sits
// in a frame at most `DesignTokens::Layout::workspaceMaxWidth` wide, centred in the width offered;
// rows are as tall as their tallest card and `spacing` apart, and each card sits at the top of its
// cell, centred across it.
class AdaptiveGridLayout {
public:
    static constexpr double frameMaxWidth = DesignTokens::Layout::workspaceMaxWidth;

    AdaptiveGridLayout(double minimumCardWidth, double maximumCardWidth, double spacing)
        : minimumCardWidth_(minimumCardWidth)
        , maximumCardWidth_(maximumCardWidth)
        , spacing_(spacing) {}

    // For a grid `width` wide: ⌊(width + spacing) / (minimum + spacing)⌋, at least 1.
    int columnCount(double width) const;
    // The width each column gets in a grid `width` wide.
    double columnWidth(double width) const;

    // The size the grid needs within `width` (capped by the frame). Without a width the grid is
    // one column at the minimum card width.
    LayoutSize sizeThatFits(std::optional<double> width, std::span<const LayoutChild> cards) const;
    // Where each card goes within `bounds`, in the cards' order.
    std::vector<LayoutRect> place(const LayoutRect& bounds, std::span<const LayoutChild> cards) const;

private:
    // The cards laid out in a grid `width` wide whose left edge is at `left`.
    std::vector<LayoutRect> arrange(double left, double top, double width,
                                    std::span<const LayoutChild> cards) const;

    double minimumCardWidth_;
    double maximumCardWidth_;
    double spacing_;
};

} // namespace corvane
