/*
 * Computes contrast from linearised sRGB luminance and searches for a readable shade of a colour.
 * Candidates are opaque blends tried from the colour outward, each judged by its lowest ratio over
 * the backgrounds, and the first to pass wins.
 */
#include "kit/ColorContrast.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ColorContrast {
namespace {

// How finely a shade moves toward black or white.
constexpr int shadeSteps = 256;
// The luminance at which black and white contrast equally: above it, dark text reads better.
constexpr double evenLuminance = 0.1791;

double linear(double component) {
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

HexColor mixed(const HexColor& from, const HexColor& to, double share) {
    return {from.red + (to.red - from.red) * share, from.green + (to.green - from.green) * share,
            from.blue + (to.blue - from.blue) * share, 1};
}

double worstRatio(const HexColor& color, std::span<const HexColor> backgrounds) {
    double worst = 21;
    for (const HexColor& background : backgrounds)
        worst = std::min(worst, ratio(color, background));
    return worst;
}

} // namespace

double relativeLuminance(const HexColor& color) {
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double ratio(const HexColor& first, const HexColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

HexColor over(const HexColor& color, const HexColor& background) {
    HexColor opaque = mixed(background, color, color.opacity);
    opaque.opacity = 1;
    return opaque;
}

HexColor readableShade(const HexColor& color, std::span<const HexColor> backgrounds, double minimum) {
    // An empty span has no front() and no average, so white stands in and no shading is done.
    if (backgrounds.empty())
        return over(color, HexColor{1, 1, 1, 1});
    const HexColor start = over(color, backgrounds.front());
    double luminance = 0;
    for (const HexColor& background : backgrounds)
        luminance += relativeLuminance(background);
    // With a single background the chosen end always reaches the default 4.5: at luminance 0.1791
    // black gives 0.2291 / 0.05 and white 1.05 / 0.2291, both about 4.58.
    const bool lightBackgrounds = luminance / static_cast<double>(backgrounds.size()) > evenLuminance;
    const HexColor target = lightBackgrounds ? HexColor{0, 0, 0, 1} : HexColor{1, 1, 1, 1};
    for (int step = 0; step < shadeSteps; ++step) {
        const HexColor shade = mixed(start, target, static_cast<double>(step) / shadeSteps);
        if (worstRatio(shade, backgrounds) >= minimum)
            return shade;
    }
    // Can still miss the minimum with mixed backgrounds: black text over one black and one white
    // averages 0.5, so it moves toward black and ends at ratio 1.
    return target;
}

} // namespace corvane::ColorContrast
