/*
 * Answers each colour request from the palette it is handed and keeps no state, so a change of
 * theme shows as soon as a caller asks again. Plain roles return a palette entry and faded ones go
 * through withOpacity. The tertiary label and the status colours go through readableText, which
 * gives both of the palette's backgrounds to readableOn. Shades, blending and parsing are worked
 * out on HexColor values, with toHex and toQColor converting at either end.
 */
#include "app/ui/kit/DesignColors.hpp"

#include "kit/ColorContrast.hpp"
#include "kit/HexColor.hpp"

#include <QPalette>
#include <vector>

namespace corvane::ui::DesignColors {
namespace {

// How much of the primary text colour secondary text keeps.
constexpr double secondaryOpacity = 0.62;
// A share of a share: the tertiary label starts at 0.62 * 0.6 = 0.372 of the primary text's
// opacity, before readableText adjusts its shade. The secondary fill takes the same factor on a
// control's face.
constexpr double tertiaryOpacity = 0.6;

HexColor toHex(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

QColor toQColor(const HexColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

// The hue as text on the palette's window and on its lists and cards.
QColor readableText(const QColor& hue, const QPalette& palette) {
    // No minimum is passed, so readableOn's default of 4.5 applies, against both backgrounds at
    // once.
    return readableOn(hue, {background(palette), secondaryBackground(palette)});
}

} // namespace

QColor label(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette& palette) {
    return withOpacity(label(palette), secondaryOpacity);
}

QColor tertiaryLabel(const QPalette& palette) {
    return readableText(withOpacity(secondaryLabel(palette), tertiaryOpacity), palette);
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

QColor green(const QPalette& palette) {
    return readableText(greenHue(), palette);
}

QColor orange(const QPalette& palette) {
    return readableText(orangeHue(), palette);
}

QColor red(const QPalette& palette) {
    return readableText(redHue(), palette);
}

// The hues are the same in every theme; green, orange and red adapt them to the palette.
QColor greenHue() {
    return QColor(52, 199, 89);
}

QColor orangeHue() {
    return QColor(255, 149, 0);
}

QColor redHue() {
    return QColor(255, 59, 48);
}

QColor readableOn(const QColor& color, std::initializer_list<QColor> backgrounds, double minimum) {
    std::vector<HexColor> opaque;
    opaque.reserve(backgrounds.size());
    for (const QColor& each : backgrounds)
        opaque.push_back(toHex(each));
    return toQColor(ColorContrast::readableShade(toHex(color), opaque, minimum));
}

QColor over(const QColor& color, const QColor& background) {
    return toQColor(ColorContrast::over(toHex(color), toHex(background)));
}

// Multiplies the alpha instead of replacing it, so fading an already faded colour compounds.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor fromHex(std::string_view text) {
    return toQColor(HexColor::parse(text));
}

} // namespace corvane::ui::DesignColors
