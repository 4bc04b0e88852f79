#pragma once

#include <functional>
#include <optional>

// The geometry the kit's layouts compute with, in points, free of any toolkit so that the rules
// are tested on their own.
namespace corvane {

struct LayoutSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

// A rectangle whose origin is its top-left corner, y growing downwards.
struct LayoutRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// A child of a layout, measured by offering it a width (none: it takes its ideal width). It
// answers the size it wants, which may be wider than offered.
using LayoutChild = std::function<LayoutSize(std::optional<double> proposedWidth)>;

} // namespace corvane
