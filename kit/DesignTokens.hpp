#pragma once

// The kit's fixed visual vocabulary: lengths in points, durations in seconds. Every kit view takes
// its numbers from here; the colours that follow the theme are in the user interface
// (ui::DesignColors).
namespace corvane::DesignTokens {

namespace Layout {
inline constexpr double readableContentMaxWidth = 720;
inline constexpr double workspaceMaxWidth = 1200;
inline constexpr double compactMargin = 16;
inline constexpr double regularMargin = 24;
inline constexpr double cardMinWidth = 300;
inline constexpr double cardMaxWidth = 520;
} // namespace Layout

namespace Spacing {
inline constexpr double xSmall = 4;
inline constexpr double small = 8;
inline constexpr double medium = 12;
inline constexpr double large = 20;
inline constexpr double xLarge = 32;
} // namespace Spacing

namespace Radius {
inline constexpr double small = 6;
inline constexpr double medium = 12;
inline constexpr double large = 18;
} // namespace Radius

namespace Motion {
inline constexpr double standard = 0.25;
inline constexpr double quick = 0.15;
} // namespace Motion

namespace HitTarget {
inline constexpr double minimum = 44;
} // namespace HitTarget

} // namespace corvane::DesignTokens
