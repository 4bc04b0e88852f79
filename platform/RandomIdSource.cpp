#include "platform/RandomIdSource.hpp"

#include "platform/SecureRandom.hpp"

namespace corvane::platform {

Uuid randomUuid() {
    Uuid::Bytes bytes{};
    fillRandom(bytes.data(), bytes.size());
    // The version (4, random) in the high nibble of byte 6 and the variant (10xx) in the top bits
    // of byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

} // namespace corvane::platform
