/*
 * Computes SHA-256 through OpenSSL's EVP interface, in one call or piece by piece; the hexadecimal
 * forms start from the one-call digest. A stream is made ready by its constructor, takes its
 * pieces through add() in order and ends with a single finish(). A failure reported by OpenSSL is
 * thrown as an Error.
 */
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

// Keeps the OpenSSL types out of the header. The deleter also frees the digest context when the
// stream's constructor throws, because context_ is already built by then.
struct Sha256Stream::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> digest{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream()
    : context_(std::make_unique<Context>()) {
    // The allocation can give null, so it is tested before the context is initialised.
    if (!context_->digest || EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) != 1)
        throw Error("The SHA-256 digest could not be computed.");
}

// Defaulted here rather than in the header because unique_ptr needs the complete Context to delete
// it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1)
        throw Error("The SHA-256 digest could not be computed.");
}

Sha256Digest Sha256Stream::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest.get(), digest.data(), &length) != 1 || length != digest.size())
        throw Error("The SHA-256 digest could not be computed.");
    return digest;
}

std::string shortDigest(std::string_view bytes) {
    constexpr std::size_t shortLength = 8;
    const Sha256Digest digest = sha256(bytes);
    return text::lowercaseHex(std::span(digest).first<shortLength>());
}

} // namespace corvane
