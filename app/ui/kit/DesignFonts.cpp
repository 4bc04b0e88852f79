#include "app/ui/kit/DesignFonts.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>

namespace corvane::ui::DesignFonts {
namespace {

// The body font with its size changed by `points` (by pixels for a font sized in pixels), but
// never below the platform's smallest readable font, nor, where the platform names that font
// larger than the body, below the body.
QFont resized(const QFont& body, int points) {
    const QFont smallest = smallestReadable();
    QFont font = body;
    if (body.pointSizeF() > 0 && smallest.pointSizeF() > 0) {
        const double floor = std::min(body.pointSizeF(), smallest.pointSizeF());
        font.setPointSizeF(std::max(floor, body.pointSizeF() + points));
    } else {
        const int size = QFontInfo(body).pixelSize();
        const int floor = std::min(size, QFontInfo(smallest).pixelSize());
        font.setPixelSize(std::max(floor, size + points));
    }
    return font;
}

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QFont smallestReadable() {
    return QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
}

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

QFont caption2Monospaced(const QFont& body) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont caption = caption2(body);
    if (caption.pointSizeF() > 0)
        font.setPointSizeF(caption.pointSizeF());
    else
        font.setPixelSize(caption.pixelSize());
    return font;
}

} // namespace corvane::ui::DesignFonts
