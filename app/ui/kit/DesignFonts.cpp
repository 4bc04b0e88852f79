#include "app/ui/kit/DesignFonts.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>

namespace corvane::ui::DesignFonts {
namespace {

// The font at least as large as the platform's smallest readable font (its small font), in the
// unit the font is sized in.
QFont readable(QFont font) {
    const QFont smallest = smallestReadable();
    if (font.pointSizeF() > 0 && smallest.pointSizeF() > 0) {
        font.setPointSizeF(std::max(font.pointSizeF(), smallest.pointSizeF()));
    } else {
        const int floor = QFontInfo(smallest).pixelSize();
        if (QFontInfo(font).pixelSize() < floor)
            font.setPixelSize(floor);
    }
    return font;
}

// The body font with its size changed by `points` (by pixels for a font sized in pixels), never
// below the platform's smallest readable size.
QFont resized(QFont font, int points) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() + points));
    } else {
        font.setPixelSize(std::max(1, font.pixelSize() + points));
    }
    return readable(font);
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
