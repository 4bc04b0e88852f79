#pragma once

#include "kit/HexColor.hpp"

#include <span>

// How well text reads against what it is drawn on: the contrast ratio between two colours, and
// the shade of a colour that reaches a given ratio. Small text needs 4.5:1.
namespace corvane::ColorContrast {

inline constexpr double smallTextMinimum = 4.5;

// The relative luminance of the colour's red, green and blue (sRGB), from 0 (black) to 1 (white).
double relativeLuminance(const HexColor& color);
// From 1 (the same luminance) to 21 (black on white), the same either way round.
double ratio(const HexColor& first, const HexColor& second);
// The opaque colour that `color`, at its opacity, gives drawn over an opaque background.
HexColor over(const HexColor& color, const HexColor& background);
// The shade nearest to `color` (drawn over the first background where it is translucent) that
// reaches `minimum` against every background: mixed toward black over light backgrounds, toward
// white over dark ones, in small steps, so that its hue, and with it its meaning, is kept. The
// colour itself where it reaches the minimum already. Opaque.
HexColor readableShade(const HexColor& color, std::span<const HexColor> backgrounds,
                       double minimum = smallTextMinimum);

} // namespace corvane::ColorContrast
