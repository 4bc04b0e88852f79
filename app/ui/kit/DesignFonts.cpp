#include "app/ui/kit/DesignFonts.hpp"

#include <algorithm>

namespace corvane::ui::DesignFonts {
namespace {

// The body font with its size changed by `points` (by pixels for a font sized in pixels), never
// below one.
QFont resized(QFont font, int points) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() + points));
    } else {
        font.setPixelSize(std::max(1, font.pixelSize() + points));
    }
    return font;
}

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QFont headline(const QFont& body) {
    return semibold(body);
}

QFont subheadline(const QFont& body) {
    return resized(body, -2);
}

QFont caption2(const QFont& body) {
    return resized(body, -3);
}

QFont caption2Semibold(const QFont& body) {
    return semibold(caption2(body));
}

} // namespace corvane::ui::DesignFonts
