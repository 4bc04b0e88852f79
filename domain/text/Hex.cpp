/*
 * Turns bytes into hexadecimal text; the text overload only reinterprets its characters as
 * unsigned bytes and hands them to the span overload.
 */
#include "domain/text/Hex.hpp"

namespace corvane::text {

std::string lowercaseHex(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high nibble goes first, so 0x35 gives "35".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string lowercaseHex(std::string_view bytes) {
    return lowercaseHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace corvane::text
