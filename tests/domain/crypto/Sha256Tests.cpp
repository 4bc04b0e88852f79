/*
 * Checks the SHA-256 functions against fixed digests for an empty, a short, a NUL-holding and a
 * million-byte input. Each input goes through the one-shot, shortened and streamed forms, so the
 * three have to agree.
 */
#include "domain/crypto/Sha256.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace corvane {
namespace {

struct DigestCase {
    std::string input;
    std::string hex;
};

TEST(Sha256Test, MatchesKnownDigests) {
    const std::string million(1'000'000, 'a');
    for (const auto& [input, hex] : {
             DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             DigestCase{std::string("a\0b", 3),
                        "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
             DigestCase{million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
         }) {
        // Only the first eight characters label the trace, which keeps a failure on the
        // million-byte input readable.
        SCOPED_TRACE(input.substr(0, 8));
        EXPECT_EQ(sha256Hex(input), hex);
        EXPECT_EQ(shortDigest(input), hex.substr(0, 16));
        // The same bytes in uneven pieces, an empty one among them, give the same digest.
        Sha256Stream stream;
        // Pieces grow 1, 4, 13, 40 and so on, so their edges fall at shifting offsets within
        // SHA-256's 64-byte blocks; substr cuts the last one to what is left.
        for (std::size_t start = 0, piece = 1; start < input.size(); start += piece, piece = piece * 3 + 1)
            stream.add(std::string_view(input).substr(start, piece));
        stream.add("");
        EXPECT_EQ(stream.finish(), sha256(input));
    }
}

TEST(Sha256Test, RawDigestHoldsTheSameBytes) {
    const Sha256Digest digest = sha256("abc");
    EXPECT_EQ(digest.front(), 0xba);
    EXPECT_EQ(digest.back(), 0xad);
}

} // namespace
} // namespace corvane
