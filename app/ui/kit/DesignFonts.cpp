#include "app/ui/kit/DesignFonts.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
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

// Whether the font, as it resolves on this machine, gives its narrowest and widest letters the
// same advance, as every mono-spaced font does.
bool evenlySpaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

// The installed families in the order they are tried after the preferred font: those marked
// fixed-pitch, then the others, which may be mono-spaced all the same.
QStringList candidateFamilies() {
    QStringList marked;
    QStringList others;
    for (const QString& family : QFontDatabase::families())
        (QFontDatabase::isFixedPitch(family) ? marked : others).append(family);
    return marked + others;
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

QFont monospaced(const QFont& preferred) {
    if (evenlySpaced(preferred))
        return preferred;
    for (const QString& family : candidateFamilies()) {
        QFont candidate = preferred;
        candidate.setFamilies({family});
        candidate.setStyleHint(QFont::TypeWriter);
        if (evenlySpaced(candidate))
            return candidate;
    }
    return preferred;
}

QFont monospaced() {
    return monospaced(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QFont caption2Monospaced(const QFont& body) {
    QFont font = monospaced();
    const QFont caption = caption2(body);
    if (caption.pointSizeF() > 0)
        font.setPointSizeF(caption.pointSizeF());
    else
        font.setPixelSize(caption.pixelSize());
    return font;
}

} // namespace corvane::ui::DesignFonts
