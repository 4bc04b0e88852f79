/*
 * Decodes, checks, measures, repairs and writes UTF-8. Well-formedness is judged in
 * decodeCodePoint: the lead byte selects a length and a second-byte range, and the first byte that
 * does not fit ends the sequence. The other readers go through it, either directly or by iterating
 * a CodePointView. Each decoding consumes at least one byte, so their loops also end on ill-formed
 * input.
 */
#include "domain/text/Utf8.hpp"

#include <cstdint>

namespace corvane::text {
namespace {

// The well-formed byte sequences of the Unicode Standard, table 3-7. The lead byte fixes the
// length and the range allowed for the second byte; every later byte is 80..BF.
struct LeadByte {
    std::size_t length;            // 0: never starts a sequence
    std::uint8_t secondLow = 0x80; // range of the second byte
    std::uint8_t secondHigh = 0xBF;
};

constexpr LeadByte leadByte(std::uint8_t byte) noexcept {
    if (byte < 0x80)
        return {1};
    if (byte < 0xC2)
        return {0}; // continuation bytes and the overlong leads C0, C1
    if (byte < 0xE0)
        return {2};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF}; // no overlong forms
    if (byte == 0xED)
        return {3, 0x80, 0x9F}; // no surrogates
    if (byte < 0xF0)
        return {3};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF}; // no overlong forms
    if (byte < 0xF4)
        return {4};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F}; // nothing above U+10FFFF
    return {0};                 // F5..FF
}

} // namespace

DecodedCodePoint decodeCodePoint(std::string_view text, std::size_t offset) noexcept {
    const auto byteAt = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    const std::uint8_t first = byteAt(offset);
    if (first < 0x80)
        return {first, 1, true};
    const LeadByte lead = leadByte(first);
    if (lead.length == 0)
        return {replacementCharacter, 1, false};

    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts as 2, becomes 0x82 and ends as 0x20AC.
    char32_t value = first & (0xFF >> (lead.length + 1));
    std::size_t consumed = 1;
    while (consumed < lead.length) {
        const std::size_t index = offset + consumed;
        if (index >= text.size())
            break;
        const std::uint8_t byte = byteAt(index);
        const std::uint8_t low = consumed == 1 ? lead.secondLow : 0x80;
        const std::uint8_t high = consumed == 1 ? lead.secondHigh : 0xBF;
        // The byte that does not fit is not consumed, so the next decoding starts at it: E2 82 41
        // gives one U+FFFD of length 2, then "A".
        if (byte < low || byte > high)
            break;
        value = (value << 6) | (byte & 0x3F);
        ++consumed;
    }
    if (consumed < lead.length)
        return {replacementCharacter, consumed, false}; // a maximal subpart
    return {value, consumed, true};
}

bool isValidUtf8(std::string_view text) noexcept {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (static_cast<std::uint8_t>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const DecodedCodePoint decoded = decodeCodePoint(text, offset);
        if (!decoded.valid)
            return false;
        offset += decoded.length;
    }
    return true;
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> result;
    // A code point takes at least one byte, so the byte count is enough and the vector never
    // reallocates.
    result.reserve(text.size());
    for (const char32_t codePoint : CodePointView(text))
        result.push_back(codePoint);
    return result;
}

std::size_t utf16Length(std::string_view text) noexcept {
    std::size_t length = 0;
    for (const char32_t codePoint : CodePointView(text))
        length += codePoint > 0xFFFF ? 2 : 1;
    return length;
}

std::string repairedUtf8(std::string_view text) {
    if (isValidUtf8(text))
        return std::string(text);
    std::string result;
    result.reserve(text.size() + 8);
    // The iterator holds its own string_view, so it outlives the temporary CodePointView.
    for (auto it = CodePointView(text).begin(); it.offset() < text.size(); ++it) {
        if (it.isValid()) {
            result.append(text.substr(it.offset(), it.length()));
        } else {
            appendUtf8(result, replacementCharacter);
        }
    }
    return result;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    // Replacing before the branches keeps surrogates out of the three-byte form below.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = replacementCharacter;
    const auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        // U+00E9 gives C3 A9: the upper bits go into the lead, the low six into the continuation
        // byte.
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

} // namespace corvane::text
