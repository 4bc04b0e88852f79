#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// A digest of bytes that arrive in pieces, such as a file read a block at a time, so that no
// more than one piece is held at once. Gives the same digest as sha256() of the pieces joined.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added; the stream is used up.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The first 8 bytes of the digest as 16 lower-case hexadecimal digits: a short, stable name
// derived from a longer text, such as a path.
std::string shortDigest(std::string_view bytes);

} // namespace corvane
