/*
 * Checks UTF-8 decoding, validation, repair and encoding against one another. Each row of the
 * decoding table runs through the parameterized test, which compares the code points, the validity
 * and the UTF-16 length of the bytes, then builds the expected repair by encoding the expected
 * code points again. The later tests walk a view iterator by hand and try the encoder at the
 * limits of each sequence length and on values that have no UTF-8 form.
 */
#include "domain/text/Utf8.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <ranges>
#include <string>
#include <vector>

namespace corvane::text::utf8Tests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

static_assert(std::ranges::forward_range<CodePointView>);
static_assert(std::ranges::view<CodePointView>);
// A borrowed range promises that its iterators stay usable after the view object is gone, so code
// may keep an iterator from a temporary view. The bytes being viewed must still outlive it.
static_assert(std::ranges::borrowed_range<CodePointView>);

struct DecodingCase {
    std::string name;
    std::string bytes;
    std::vector<char32_t> codePoints;
    bool valid;
    // Counted in 16-bit units: a code point above U+FFFF takes two and a replacement character
    // one. In familyEmoji three such emoji and two joiners give 3 * 2 + 2 = 8.
    std::size_t utf16Length;
};

// GoogleTest finds this overload through the namespace of the argument and prints the case by name
// in its messages, instead of dumping a struct that holds ill-formed bytes.
void PrintTo(const DecodingCase& c, std::ostream* out) {
    *out << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, readsCodePointsAndReplacesEachMaximalIllFormedSubpart) {
    const DecodingCase& c = GetParam();
    EXPECT_THAT(codePoints(c.bytes), ElementsAreArray(c.codePoints));
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(utf16Length(c.bytes), c.utf16Length);

    // The expected repair comes from the expected code points, so a row needs no second byte
    // string. This ties the repair to the decoder: both must place the same number of replacement
    // characters.
    std::string expectedRepair;
    for (const char32_t codePoint : c.codePoints)
        appendUtf8(expectedRepair, codePoint);
    const std::string repaired = repairedUtf8(c.bytes);
    EXPECT_EQ(repaired, expectedRepair);
    EXPECT_TRUE(isValidUtf8(repaired));
    // Repair must leave well-formed text byte for byte as it was.
    if (c.valid) {
        EXPECT_EQ(repaired, c.bytes);
    }
}

constexpr char32_t fffd = replacementCharacter;

// One replacement stands for the longest start of a sequence that could still have become valid.
// F0 9F 98 at the end is such a start and gives one, while in ED A0 80 the A0 may not follow ED,
// so the three bytes give three. The lambda at the end turns the case name into the test name, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Decoding,
    ::testing::Values(DecodingCase{"empty", "", {}, true, 0},
                      DecodingCase{"ascii", "abc", {U'a', U'b', U'c'}, true, 3},
                      DecodingCase{"twoByte", "\u00E9", {0xE9}, true, 1},
                      DecodingCase{"threeByte", "\u20AC", {0x20AC}, true, 1},
                      DecodingCase{"astral", "\U0001F600", {0x1F600}, true, 2},
                      DecodingCase{"highestCodePoint", "\U0010FFFF", {0x10FFFF}, true, 2},
                      DecodingCase{"familyEmoji",
                                   "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                   {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467},
                                   true,
                                   8},
                      DecodingCase{"nulIsACharacter", std::string("a\0b", 3), {U'a', 0, U'b'}, true, 3},
                      DecodingCase{"loneContinuation", "a\x80z", {U'a', fffd, U'z'}, false, 3},
                      DecodingCase{
                          "invalidLeadBytes", "\xC0\xC1\xF5\xFF", {fffd, fffd, fffd, fffd}, false, 4},
                      DecodingCase{"overlongSlash", "\xC0\xAF", {fffd, fffd}, false, 2},
                      DecodingCase{"overlongThreeByte", "\xE0\x80\x80", {fffd, fffd, fffd}, false, 3},
                      DecodingCase{"encodedSurrogate", "\xED\xA0\x80", {fffd, fffd, fffd}, false, 3},
                      DecodingCase{"aboveMaximum", "\xF4\x90\x80\x80", {fffd, fffd, fffd, fffd}, false, 4},
                      DecodingCase{"truncatedAtEnd", "ok\xF0\x9F\x98", {U'o', U'k', fffd}, false, 3},
                      DecodingCase{"truncatedBeforeAscii",
                                   "\xE2\x82"
                                   "A",
                                   {fffd, U'A'},
                                   false,
                                   2},
                      // The example of the Unicode Standard's "maximal subpart" practice (table 3-8).
                      DecodingCase{"standardExample",
                                   "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                                   {0x61, fffd, fffd, fffd, 0x62, fffd, 0x63, fffd, fffd, 0x64},
                                   false,
                                   10}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(CodePointView, givesTheOffsetLengthAndValidityOfEachCodePoint) {
    const std::string text = "a\U0001F600\xFF\u00E9";
    std::vector<std::size_t> offsets, lengths;
    std::vector<bool> valid;
    const CodePointView view(text);
    // An explicit iterator is needed here because offset, length and validity belong to the
    // iterator, while a range-based loop would yield just the code point.
    for (auto it = view.begin(); it != view.end(); ++it) {
        offsets.push_back(it.offset());
        lengths.push_back(it.length());
        valid.push_back(it.isValid());
    }
    // Offsets count bytes: the letter takes 1, the emoji 4 and the stray FF 1, so the next ones
    // start at 1, 1 + 4 = 5 and 5 + 1 = 6.
    EXPECT_THAT(offsets, ElementsAre(0, 1, 5, 6));
    EXPECT_THAT(lengths, ElementsAre(1, 4, 1, 2));
    EXPECT_THAT(valid, ElementsAre(true, true, false, true));
    EXPECT_THAT(std::vector<char32_t>(view.begin(), view.end()), ElementsAre(U'a', 0x1F600, fffd, 0xE9));
}

TEST(Utf8, encodesAndDecodesEveryLengthBoundary) {
    // The last and first values of each encoded length, plus the two neighbours of the surrogate
    // range, D7FF and E000, which are still encodable.
    const std::vector<char32_t> boundaries = {0x0,    0x7F,   0x80,   0x7FF,   0x800,
                                              0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    std::string text;
    for (const char32_t codePoint : boundaries)
        appendUtf8(text, codePoint);
    EXPECT_EQ(text.size(), 1u + 1 + 2 + 2 + 3 + 3 + 3 + 3 + 4 + 4);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(codePoints(text), boundaries);
}

// The encoder replaces what it cannot represent instead of writing ill-formed bytes, so its output
// passes validation whatever number it is given.
TEST(Utf8, encodesSurrogatesAndValuesBeyondUnicodeAsTheReplacementCharacter) {
    std::string text;
    appendUtf8(text, 0xD800);
    appendUtf8(text, 0xDFFF);
    appendUtf8(text, 0x110000);
    EXPECT_EQ(text, "\uFFFD\uFFFD\uFFFD");
}

} // namespace
} // namespace corvane::text::utf8Tests
