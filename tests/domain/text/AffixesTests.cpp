#include "domain/text/Affixes.hpp"
#include "domain/text/Text.hpp"

#include <gtest/gtest.h>

namespace corvane::text::affixesTests {
namespace {

bool isStar(char32_t c) {
    return c == U'*';
}

TEST(Affixes, TrimmingWorksOnWholeCharacters) {
    EXPECT_EQ(trimmedCharacters("**a*b**", isStar), "a*b");
    EXPECT_EQ(trimmedCharacters("**a**", isStar, TextEnds::leading), "a**");
    EXPECT_EQ(trimmedCharacters("**a**", isStar, TextEnds::trailing), "**a");
    EXPECT_EQ(trimmedCharacters("***", isStar), "");
    EXPECT_EQ(trimmedCharacters("", isStar), "");
    // A star carrying a combining mark is another character and stays.
    EXPECT_EQ(trimmedCharacters("*\u0301a*", isStar), "*\u0301a");
    // A cluster of several code points goes when all of them are in the set.
    EXPECT_EQ(trimmedCharacters("a \r\n", isWhitespaceOrNewline, TextEnds::trailing), "a");
}

TEST(Affixes, PrefixesAndSuffixesAreWholeCanonicallyEqualCharacters) {
    EXPECT_TRUE(hasPrefix("Esc to cancel", "Esc"));
    EXPECT_TRUE(hasPrefix("abc", ""));
    EXPECT_FALSE(hasPrefix("Es", "Esc"));
    EXPECT_FALSE(hasPrefix("e\u0301x", "e"));     // the prefix ends inside "é"
    EXPECT_TRUE(hasPrefix("\u00E9x", "e\u0301")); // canonically equal
    EXPECT_TRUE(hasPrefix("e\u0301x", "\u00E9"));
    EXPECT_TRUE(hasSuffix("Proceed?", "?"));
    EXPECT_FALSE(hasSuffix("Proceed?\u0301", "?"));
    EXPECT_TRUE(hasSuffix("caf\u00E9", "e\u0301"));
    EXPECT_FALSE(hasSuffix("?", "??"));
    EXPECT_TRUE(hasSuffix("", ""));
}

} // namespace
} // namespace corvane::text::affixesTests
