#pragma once

#include <string_view>

// The Accessibility roles of the Cursor window's elements that the desktop model tells apart.
namespace corvane::axRole {

inline constexpr std::string_view button = "AXButton";
inline constexpr std::string_view popUpButton = "AXPopUpButton";
inline constexpr std::string_view staticText = "AXStaticText";

} // namespace corvane::axRole
