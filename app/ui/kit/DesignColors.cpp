#include "app/ui/kit/DesignColors.hpp"

#include "kit/HexColor.hpp"

#include <QPalette>

namespace corvane::ui::DesignColors {
namespace {

// How much of the primary text colour secondary text keeps.
constexpr double secondaryOpacity = 0.62;
constexpr double tertiaryOpacity = 0.6;

} // namespace

QColor label(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette& palette) {
    return withOpacity(label(palette), secondaryOpacity);
}

QColor tertiaryLabel(const QPalette& palette) {
    return withOpacity(secondaryLabel(palette), tertiaryOpacity);
}

QColor background(const QPalette& palette) {
    return palette.color(QPalette::Window);
}

QColor secondaryBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor groupedBackground(const QPalette& palette) {
    return background(palette);
}

QColor separator(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

QColor fill(const QPalette& palette) {
    return palette.color(QPalette::Button);
}

QColor secondaryFill(const QPalette& palette) {
    return withOpacity(fill(palette), tertiaryOpacity);
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor green() {
    return QColor(52, 199, 89);
}

QColor orange() {
    return QColor(255, 149, 0);
}

QColor red() {
    return QColor(255, 59, 48);
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor fromHex(std::string_view text) {
    const HexColor color = HexColor::parse(text);
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

} // namespace corvane::ui::DesignColors
