#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The first 8 bytes of the digest as 16 lower-case hexadecimal digits: a short, stable name
// derived from a longer text, such as a path.
std::string shortDigest(std::string_view bytes);

} // namespace corvane
