/*
 * Fills lines greedily in one pass, tracking the next x, the line's top and its tallest child;
 * measuring and placing apply the same wrap test, so change both together or the reported height
 * stops matching the placed lines.
 */
#include "kit/layout/FlowRowLayout.hpp"

#include <algorithm>

namespace corvane {

LayoutSize FlowRowLayout::sizeThatFits(std::optional<double> width,
                                       std::span<const LayoutChild> children) const {
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    double widest = 0;
    for (const LayoutChild& child : children) {
        const LayoutSize size = child(width);
        double childWidth = size.width;
        if (width) {
            childWidth = std::min(*width, size.width);
            // With width 100 and spacing 10, a 60 wide child leaves x at 70: a 30 wide one still
            // fits, 31 wraps. The x > 0 test keeps an over-wide first child from leaving an empty
            // line above it.
            if (x > 0 && x + childWidth > *width) {
                y += lineHeight + spacing_;
                lineHeight = 0;
                x = 0;
            }
        }
        // Taken before the spacing is added, so no trailing gap counts.
        widest = std::max(widest, x + childWidth);
        x += childWidth + spacing_;
        lineHeight = std::max(lineHeight, size.height);
    }
    // The last line's height is not yet in y; without children the height is 0.
    return LayoutSize{width.value_or(widest), y + lineHeight};
}

std::vector<LayoutRect> FlowRowLayout::place(const LayoutRect& bounds,
                                             std::span<const LayoutChild> children) const {
    std::vector<LayoutRect> frames;
    frames.reserve(children.size());
    double x = bounds.x;
    double y = bounds.y;
    double lineHeight = 0;
    for (const LayoutChild& child : children) {
        const LayoutSize size = child(bounds.width);
        const double childWidth = std::min(bounds.width, size.width);
        if (x > bounds.x && x + childWidth > bounds.right()) {
            x = bounds.x;
            y += lineHeight + spacing_;
            lineHeight = 0;
        }
        // Children keep their own height, aligned to the line's top.
        frames.push_back(LayoutRect{x, y, childWidth, size.height});
        x += childWidth + spacing_;
        lineHeight = std::max(lineHeight, size.height);
    }
    return frames;
}

} // namespace corvane
