#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::text {

// Each byte as two lower-case hexadecimal digits, in order, with nothing between them.
std::string lowercaseHex(std::span<const std::uint8_t> bytes);

// The bytes of the text (its UTF-8 form) in the same way: "5\0a" gives "350061".
std::string lowercaseHex(std::string_view bytes);

} // namespace corvane::text
