/*
 * Rewrites a text for display, one code point at a time, so that control and formatting characters
 * appear as visible names. The ranges tested here decide what is named, and whatever no test
 * catches is encoded again as UTF-8. The text passed in is only read.
 */
#include "app/presentation/ShownText.hpp"

#include "domain/text/Utf8.hpp"

#include <array>
#include <cstdio>

namespace corvane {
namespace {

// The standard abbreviations of U+0000 to U+001F, in order.
constexpr std::array<std::string_view, 32> c0Names{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

bool isC1Control(char32_t c) {
    return c >= U'\u0080' && c <= U'\u009f';
}

bool isBidirectionalControl(char32_t c) {
    return c == U'\u061c' || c == U'\u200e' || c == U'\u200f' || (c >= U'\u202a' && c <= U'\u202e') ||
           (c >= U'\u2066' && c <= U'\u2069');
}

bool isSeparator(char32_t c) {
    return c == U'\u2028' || c == U'\u2029';
}

void appendName(std::string& shown, std::string_view name) {
    shown += "\u27e8";
    shown += name;
    shown += "\u27e9";
}

// "U+202E": at least four hexadecimal digits, upper case.
std::string codePointName(char32_t c) {
    // Room for "U+", the eight digits a 32-bit value can need, and the terminating null.
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "U+%04X", static_cast<unsigned>(c));
    return name.data();
}

} // namespace

std::string shownText(std::string_view text, LineFeeds lineFeeds) {
    std::string shown;
    shown.reserve(text.size());
    for (const char32_t c : text::CodePointView(text)) {
        // This test has to come before the table's: a line feed is 10, below 32, and would
        // otherwise be shown as "LF" even when line feeds are kept.
        if (c == U'\n' && lineFeeds == LineFeeds::kept)
            shown += '\n';
        else if (c < c0Names.size())
            appendName(shown, c0Names[c]);
        else if (c == U'\u007f')
            appendName(shown, "DEL");
        else if (isC1Control(c) || isBidirectionalControl(c) || isSeparator(c))
            appendName(shown, codePointName(c));
        else
            text::appendUtf8(shown, c);
    }
    return shown;
}

} // namespace corvane
