#include "kit/layout/ReadableContentLayout.hpp"

#include <algorithm>

namespace corvane {

double ReadableContentLayout::padding(std::optional<SizeClass> sizeClass) const {
    if (horizontalPadding)
        return *horizontalPadding;
    return sizeClass == SizeClass::compact ? DesignTokens::Layout::compactMargin
                                           : DesignTokens::Layout::regularMargin;
}

LayoutRect ReadableContentLayout::contentFrame(const LayoutRect& bounds,
                                               std::optional<SizeClass> sizeClass) const {
    const double available = std::max(0.0, bounds.width - 2 * padding(sizeClass));
    const double width = std::min(maximumWidth, available);
    // The padding is the same on both sides, so the frame is centred in the whole width.
    return LayoutRect{bounds.x + (bounds.width - width) / 2, bounds.y, width, bounds.height};
}

} // namespace corvane
