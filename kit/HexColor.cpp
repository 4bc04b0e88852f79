#include "kit/HexColor.hpp"

#include "domain/text/Text.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace corvane {
namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The hexadecimal number at the start of the text; a number too large for 64 bits reads as the
// largest one.
std::uint64_t scanHexadecimal(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]))
        text.remove_prefix(2);
    std::uint64_t number = 0;
    for (const char c : text) {
        const auto digit = hexDigit(c);
        if (!digit)
            break;
        if (number > (std::numeric_limits<std::uint64_t>::max() >> 4))
            return std::numeric_limits<std::uint64_t>::max();
        number = (number << 4) | *digit;
    }
    return number;
}

double component(std::uint64_t number, int shift) {
    return static_cast<double>((number >> shift) & 0xFF) / 255.0;
}

} // namespace

HexColor HexColor::parse(std::string_view text) {
    std::string rest;
    rest.reserve(text.size());
    for (const char c : text)
        if (c != '#')
            rest.push_back(c);
    // The length counts characters as a reader sees them; the trailing white space that trimming
    // drops stops the scan anyway.
    if (text::graphemeCount(rest) != 6)
        return HexColor{};
    const std::uint64_t number = scanHexadecimal(text::trimmed(rest));
    return HexColor{component(number, 16), component(number, 8), component(number, 0), 1};
}

} // namespace corvane
