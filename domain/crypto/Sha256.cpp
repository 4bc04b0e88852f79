#include "domain/crypto/Sha256.hpp"

#include "domain/core/Error.hpp"
#include "domain/text/Hex.hpp"

#include <cstddef>
#include <openssl/evp.h>
#include <span>

namespace corvane {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw Error("The SHA-256 digest could not be computed.");
    }
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    return text::lowercaseHex(sha256(bytes));
}

std::string shortDigest(std::string_view bytes) {
    constexpr std::size_t shortLength = 8;
    const Sha256Digest digest = sha256(bytes);
    return text::lowercaseHex(std::span(digest).first<shortLength>());
}

} // namespace corvane
