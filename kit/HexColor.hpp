#pragma once

#include <string_view>

namespace corvane {

// An opaque colour in the sRGB space read from hexadecimal text such as "#1E90FF", each
// component from 0 to 1.
struct HexColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // Never fails. Every "#" is dropped; the rest is read as a hexadecimal number the way a text
    // scanner reads one (leading white space skipped, an optional "0x", then hexadecimal digits up
    // to the first other character; no digits read as 0). Only when the rest is exactly six
    // characters long do its low three bytes give red, green and blue; any other length gives
    // black. "12345G" therefore gives 0x012345, and "FFF" black.
    static HexColor parse(std::string_view text);

    friend bool operator==(const HexColor&, const HexColor&) = default;
};

} // namespace corvane
