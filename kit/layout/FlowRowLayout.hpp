#pragma once

#include "kit/layout/LayoutGeometry.hpp"

#include <optional>
#include <span>
#include <vector>

namespace corvane {

// Lays children out left to right and wraps them onto further lines when the next one does not
// fit, like words in a paragraph. `spacing` separates children on a line and lines from each
// other. Each child is offered the row's width; one wider than the row is shrunk to it and ends
// up on a line of its own. A child that ends exactly at the right edge stays on its line.
class FlowRowLayout {
public:
    explicit FlowRowLayout(double spacing)
        : spacing_(spacing) {}

    double spacing() const { return spacing_; }

    // The size the row needs within `width`: that width and the height of all its lines. Without
    // a width everything stays on one line, as wide as the children and the spacing between them.
    LayoutSize sizeThatFits(std::optional<double> width, std::span<const LayoutChild> children) const;
    // Where each child goes within `bounds`, in the children's order.
    std::vector<LayoutRect> place(const LayoutRect& bounds, std::span<const LayoutChild> children) const;

private:
    double spacing_;
};

} // namespace corvane
