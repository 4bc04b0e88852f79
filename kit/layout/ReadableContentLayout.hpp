#pragma once

#include "kit/DesignTokens.hpp"
#include "kit/layout/LayoutGeometry.hpp"

#include <optional>

namespace corvane {

// How much horizontal room a window gives: a narrow (compact) or a roomy (regular) width. Desktop
// windows have none of their own; a caller may pass one in.
enum class SizeClass { compact, regular };

// Keeps content at a readable width: padded on the left and right, at most `maximumWidth` wide
// and centred in the width offered.
struct ReadableContentLayout {
    double maximumWidth = DesignTokens::Layout::readableContentMaxWidth;
    // Padding on each side; none lets the size class decide.
    std::optional<double> horizontalPadding;

    // The given padding; otherwise the compact margin for a compact size class and the regular
    // margin in every other case, no size class included.
    double padding(std::optional<SizeClass> sizeClass) const;
    // The frame the content is placed in: the whole height of `bounds`, and within its padded
    // width at most `maximumWidth` wide, centred.
    LayoutRect contentFrame(const LayoutRect& bounds, std::optional<SizeClass> sizeClass) const;
};

} // namespace corvane
