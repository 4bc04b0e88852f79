/*
 * Converts identifiers between 16 bytes and 36-character text, and hashes them by their bytes.
 * Parsing and formatting go through the bytes in the same order, so text() of a parsed identifier
 * gives back the text it was read from, in upper case.
 */
#include "domain/core/Uuid.hpp"

#include "domain/core/HexDigit.hpp"

#include <string_view>

namespace corvane {
namespace {

constexpr bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

std::string format(const Uuid::Bytes& bytes, std::string_view digits) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen goes before these bytes: byte 4 follows eight digits, so its hyphen lands at
        // text position 8, the first that isHyphenPosition names.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexDigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // With 36 characters and four of them hyphens, 32 digits remain, so the index ends at 15.
        // The first digit of a pair sets the high half and the second joins it: "3F" gives 0x30,
        // then 0x3F.
        auto& byte = bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    return format(bytes_, "0123456789ABCDEF");
}

std::string Uuid::lowercaseText() const {
    return format(bytes_, "0123456789abcdef");
}

} // namespace corvane

std::size_t std::hash<corvane::Uuid>::operator()(const corvane::Uuid& uuid) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(uuid.bytes().data()), uuid.bytes().size()));
}
