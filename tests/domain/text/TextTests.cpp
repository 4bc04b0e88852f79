/*
 * Tests character classes, trimming, canonical equality, lowercasing and white space removal on
 * Unicode text in UTF-8. Tables of cases feed parameterised tests, which print a name or code
 * point for a failing row, and single tests cover what needs several steps. Malformed bytes fare
 * differently by function: trimmed and withoutWhitespace keep them as they are, while canonicalKey
 * and lowercased turn them into U+FFFD. One test changes ICU's default locale, which the whole
 * process shares, and puts it back.
 */
#include "domain/text/Text.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <unicode/locid.h>
#include <unordered_map>

namespace corvane::text::textTests {
namespace {

// In the table below horizontal is true only where whitespaceOrNewline is, so the first class is a
// subset of the second. Characters that break a line or page are in the wider class alone.
struct WhitespaceCase {
    char32_t codePoint;
    bool whitespaceOrNewline;
    bool horizontal;
};

void PrintTo(const WhitespaceCase& c, std::ostream* out) {
    *out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c.codePoint);
}

class WhitespaceClasses : public ::testing::TestWithParam<WhitespaceCase> {};

TEST_P(WhitespaceClasses, followTheUnicodeProperties) {
    const WhitespaceCase& c = GetParam();
    EXPECT_EQ(isWhitespaceOrNewline(c.codePoint), c.whitespaceOrNewline);
    EXPECT_EQ(isHorizontalWhitespace(c.codePoint), c.horizontal);
}

// The last two rows are values that no valid text can contain; both functions must answer false
// for them rather than fail. The zero width space and byte order mark are not white space here,
// though isControlCharacter accepts both further down.
INSTANTIATE_TEST_SUITE_P(Text, WhitespaceClasses,
                         ::testing::Values(WhitespaceCase{0x09, true, true},     // tab
                                           WhitespaceCase{0x0A, true, false},    // line feed
                                           WhitespaceCase{0x0B, true, false},    // vertical tab
                                           WhitespaceCase{0x0C, true, false},    // form feed
                                           WhitespaceCase{0x0D, true, false},    // carriage return
                                           WhitespaceCase{0x20, true, true},     // space
                                           WhitespaceCase{0x85, true, false},    // next line
                                           WhitespaceCase{0xA0, true, true},     // no-break space
                                           WhitespaceCase{0x1680, true, true},   // ogham space mark
                                           WhitespaceCase{0x2000, true, true},   // en quad
                                           WhitespaceCase{0x200A, true, true},   // hair space
                                           WhitespaceCase{0x2028, true, false},  // line separator
                                           WhitespaceCase{0x2029, true, false},  // paragraph separator
                                           WhitespaceCase{0x202F, true, true},   // narrow no-break space
                                           WhitespaceCase{0x205F, true, true},   // medium mathematical space
                                           WhitespaceCase{0x3000, true, true},   // ideographic space
                                           WhitespaceCase{0x1C, false, false},   // information separator
                                           WhitespaceCase{0x180E, false, false}, // Mongolian vowel separator
                                           WhitespaceCase{0x200B, false, false}, // zero width space
                                           WhitespaceCase{0xFEFF, false, false}, // byte order mark
                                           WhitespaceCase{U'a', false, false},
                                           WhitespaceCase{0xD800, false, false},  // surrogate
                                           WhitespaceCase{0x110000, false, false} // not a code point
                                           ));

struct TrimCase {
    std::string name;
    std::string text;
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* out) {
    *out << c.name;
}

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, removesWhitespaceAndNewlinesAtBothEndsOnly) {
    EXPECT_EQ(trimmed(GetParam().text), GetParam().expected);
}

// Trimming goes by code point: in combiningMarkAfterLeadingSpaceStays the space is removed
// although a mark follows it. trimmedCharacters works on whole characters instead and keeps a star
// that carries a mark. White space inside the text stays, as the two spaces in "hello  world"
// show.
INSTANTIATE_TEST_SUITE_P(
    Text, Trimming,
    ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"nothingToTrim", "a b", "a b"},
                      TrimCase{"asciiBothEnds", " \t\r\nhello  world\n\n", "hello  world"},
                      TrimCase{"noBreakSpaceLineSeparatorNextLine",
                               "\u00A0\u2028 inner\u00A0space \u0085\u2028\u00A0", "inner\u00A0space"},
                      TrimCase{"otherUnicodeSpaces",
                               "\u3000\u202F\u205F\u1680\u2000\u200Ax\u2029\u000B\u000C", "x"},
                      TrimCase{"onlyWhitespace", " \u00A0\u2028\u0085\n", ""},
                      TrimCase{"zeroWidthCharactersAreNotWhitespace", "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
                      TrimCase{"combiningMarkAfterLeadingSpaceStays", " \u0301a ", "\u0301a"},
                      TrimCase{"invalidBytesStayUnchanged",
                               " \xFF"
                               "a\xC3 \n",
                               "\xFF"
                               "a\xC3"},
                      TrimCase{"invalidBytesBetweenSpaces", "\u2028\x80\u2028", "\x80"}),
    [](const auto& testCase) { return testCase.param.name; });

struct EquivalenceCase {
    std::string name;
    std::string a;
    std::string b;
    bool equal;
};

void PrintTo(const EquivalenceCase& c, std::ostream* out) {
    *out << c.name;
}

class CanonicalEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

// Equality is asked in both directions because it must not depend on argument order. Comparing the
// keys ties the two functions together: texts are equal exactly when their keys are, which is what
// makes a key usable for lookup.
TEST_P(CanonicalEquivalence, comparesNormalizationFormCAndKeysAgree) {
    const EquivalenceCase& c = GetParam();
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
    EXPECT_EQ(canonicalKey(c.a) == canonicalKey(c.b), c.equal);
}

// In combiningMarksReordered the marks attach above and below the letter, so their order carries
// no meaning and normalization sorts them. The fi ligature differs from "fi" because only a
// compatibility mapping links them, and form C does not apply those.
INSTANTIATE_TEST_SUITE_P(
    Text, CanonicalEquivalence,
    ::testing::Values(EquivalenceCase{"identical", "abc", "abc", true},
                      EquivalenceCase{"differentAscii", "abc", "abd", false},
                      EquivalenceCase{"composedAndDecomposedE", "caf\u00E9", "cafe\u0301", true},
                      EquivalenceCase{"angstromSign", "\u212B", "A\u030A", true},
                      EquivalenceCase{"combiningMarksReordered", "a\u0301\u0323", "a\u0323\u0301", true},
                      EquivalenceCase{"hangulSyllableAndJamo", "\uAC00", "\u1100\u1161", true},
                      EquivalenceCase{"accentMatters", "cafe", "caf\u00E9", false},
                      EquivalenceCase{"compatibilityIsNotCanonical", "\uFB01", "fi", false},
                      EquivalenceCase{"caseMatters", "\u00C9", "\u00E9", false}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(CanonicalKey, isTheComposedFormAndKeysATableForEitherSpelling) {
    const std::string composed = "\u00E9t\u00E9";
    const std::string decomposed = "e\u0301te\u0301";
    EXPECT_EQ(canonicalKey(decomposed), composed);
    EXPECT_EQ(canonicalKey(composed), composed);

    // The map compares bytes, so the two spellings would be separate entries if used directly.
    // Both sides have to pass through canonicalKey, on storing as well as on lookup.
    std::unordered_map<std::string, int> table;
    table[canonicalKey(composed)] = 7;
    ASSERT_TRUE(table.contains(canonicalKey(decomposed)));
    EXPECT_EQ(table.at(canonicalKey(decomposed)), 7);
}

TEST(CanonicalKey, repairsInvalidUtf8) {
    const std::string key = canonicalKey("e\xFF\u0301");
    EXPECT_TRUE(isValidUtf8(key));
    // The replacement character stands between the letter and the accent, so the two do not
    // combine into é. Since distinct bad bytes become the same U+FFFD, different malformed texts
    // can share a key.
    EXPECT_EQ(key, "e\uFFFD\u0301");
    EXPECT_TRUE(canonicallyEqual("x\xFF", "x\xFE")); // both read as "x" + U+FFFD
}

struct LowercaseCase {
    std::string name;
    std::string text;
    std::string expected;
};

void PrintTo(const LowercaseCase& c, std::ostream* out) {
    *out << c.name;
}

class Lowercasing : public ::testing::TestWithParam<LowercaseCase> {};

// Full mappings can change the length and depend on context, so this cannot be done one character
// at a time.
TEST_P(Lowercasing, appliesFullUnicodeMappings) {
    EXPECT_EQ(lowercased(GetParam().text), GetParam().expected);
}

// U+0130 becomes two code points, i and a combining dot. In finalSigma the capital sigma ends the
// word and so becomes U+03C2, the final form, not the usual U+03C3.
INSTANTIATE_TEST_SUITE_P(
    Text, Lowercasing,
    ::testing::Values(LowercaseCase{"ascii", "Hello, WORLD 42", "hello, world 42"},
                      LowercaseCase{"accentedCapitals", "\u00C0\u00C9\u00CE", "\u00E0\u00E9\u00EE"},
                      LowercaseCase{"capitalIWithDotAbove", "\u0130", "i\u0307"},
                      LowercaseCase{"dotlessCapitalIStaysLatin", "ISTANBUL", "istanbul"},
                      LowercaseCase{"finalSigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
                      LowercaseCase{"capitalSharpS", "STRA\u1E9EE", "stra\u00DFe"},
                      LowercaseCase{"cyrillic", "\u041C\u041E\u0421\u041A\u0412\u0410",
                                    "\u043C\u043E\u0441\u043A\u0432\u0430"},
                      LowercaseCase{"invalidBytesBecomeReplacement",
                                    "A\xFF"
                                    "B",
                                    "a\uFFFDb"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(Lowercasing, ignoresTheProcessLocale) {
    // Turkish rules would turn "I" into a dotless "ı" and keep the dot of "İ" on a plain "i".
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Runs while Turkish is the default. The locale is restored before the result is checked, so a
    // mismatch still leaves the process as it was.
    const std::string lowered = lowercased("I\u0130\u00C9");
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(lowered, "ii\u0307\u00E9");
}

TEST(CharacterClasses, controlAndLetterOrMark) {
    // The set goes beyond the C0 and C1 controls: the zero width space and the byte order mark,
    // which are format characters, count too.
    for (const char32_t control : {U'\0', U'\x1F', U'\x7F', U'\x85', U'\u200B', U'\uFEFF'}) {
        // The cast prints the code point as a number, since char32_t cannot be streamed to an
        // ordinary ostream in C++20.
        EXPECT_TRUE(isControlCharacter(control)) << static_cast<std::uint32_t>(control);
    }
    // U+2028 breaks a line but is a separator, not a control. 0x110000 lies one past the last code
    // point, so it is written as a number because no character literal can name it.
    for (const char32_t other : {U' ', U'a', U'\u00E9', U'\u2028', char32_t{0x110000}}) {
        EXPECT_FALSE(isControlCharacter(other)) << static_cast<std::uint32_t>(other);
    }
    // U+0301 is a combining mark on its own, which has to pass so that decomposed letters are
    // accepted in full.
    for (const char32_t letter : {U'A', U'z', U'\u00E9', U'\u0301', U'\u0416', U'\u6F22'}) {
        EXPECT_TRUE(isLetterOrMark(letter)) << static_cast<std::uint32_t>(letter);
    }
    for (const char32_t other : {U'1', U'-', U' ', U'\u2318', char32_t{0x110000}}) {
        EXPECT_FALSE(isLetterOrMark(other)) << static_cast<std::uint32_t>(other);
    }
}

// Unlike trimmed, this also removes white space between other characters, so words run together:
// "a b" becomes "ab".
TEST(WithoutWhitespace, removesWhiteSpaceWhereverItStands) {
    EXPECT_EQ(withoutWhitespace(" a b\tc\n\u00A0d\u2028e\u3000 "), "abcde");
    EXPECT_EQ(withoutWhitespace("\u200Bx"), "\u200Bx") << "a zero width space is not white space";
    EXPECT_EQ(withoutWhitespace("a \xFF"), "a\xFF") << "other bytes are kept as they are";
    EXPECT_EQ(withoutWhitespace(""), "");
}

} // namespace
} // namespace corvane::text::textTests
