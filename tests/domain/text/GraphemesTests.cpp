/*
 * Tests cutting text into extended grapheme clusters, the units a reader sees as single
 * characters: counting them, splitting into them, and taking a prefix by cluster count or by byte
 * limit. One table feeds both counting and splitting, so the two must agree on each text; a second
 * covers prefixes. Longer texts repeat a cluster of known size, so the expected results follow by
 * arithmetic. Malformed UTF-8 is part of the input, and its clusters must still add up to the
 * original bytes.
 */
#include "domain/text/Graphemes.hpp"
#include "domain/text/Utf8.hpp"

#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::text::graphemesTests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Five code points in 18 bytes: three emoji of 4 bytes and two joiners of 3. The byte limits below
// rely on this size.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // man, woman, girl joined by ZWJ
// A flag is a pair of regional indicators, so a run of them has to be split two by two from its
// start; an odd one is left as its own cluster.
const std::string france = "\U0001F1EB\U0001F1F7";
const std::string germany = "\U0001F1E9\U0001F1EA";

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

struct ClusterCase {
    std::string name;
    std::string text;
    std::vector<std::string> clusters;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// type. Failures then show the name instead of a dump of the members.
void PrintTo(const ClusterCase& c, std::ostream* out) {
    *out << c.name;
}

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, countAndSplitExtendedGraphemeClusters) {
    const ClusterCase& c = GetParam();
    EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
    EXPECT_THAT(graphemes(c.text), ElementsAreArray(c.clusters.begin(), c.clusters.end()));
}

// The last argument turns the name member into the test name, so names must be unique within the
// table and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Graphemes, Clusters,
    ::testing::Values(ClusterCase{"empty", "", {}}, ClusterCase{"ascii", "ab c", {"a", "b", " ", "c"}},
                      ClusterCase{
                          "carriageReturnLineFeedIsOne", "a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
                      ClusterCase{"carriageReturnLineFeedBesideNonAscii", "\u00E9\r\n", {"\u00E9", "\r\n"}},
                      ClusterCase{"combiningMarks", "e\u0301\u0302x\u0323", {"e\u0301\u0302", "x\u0323"}},
                      ClusterCase{"asciiBaseOfACombiningMark", "ae\u0301", {"a", "e\u0301"}},
                      ClusterCase{"flags", france + germany, {france, germany}},
                      ClusterCase{"oddRegionalIndicator", france + "\U0001F1E9", {france, "\U0001F1E9"}},
                      ClusterCase{"familyEmoji", family + "a" + family, {family, "a", family}},
                      ClusterCase{"skinTone", "\U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD", "!"}},
                      ClusterCase{"keycap", "1\uFE0F\u20E3", {"1\uFE0F\u20E3"}},
                      ClusterCase{"hangulJamo", "\u1100\u1161\u11A8\uAC00", {"\u1100\u1161\u11A8", "\uAC00"}},
                      // Invalid bytes read as U+FFFD, each maximal subpart its own cluster, which a following
                      // combining mark joins.
                      ClusterCase{"invalidBytes",
                                  "\xFF\xFE"
                                  "a\xE2\x82",
                                  {"\xFF", "\xFE", "a", "\xE2\x82"}},
                      ClusterCase{"combiningMarkAfterInvalidByte", "\x80\u0301z", {"\x80\u0301", "z"}}),
    [](const auto& testCase) { return testCase.param.name; });

struct PrefixCase {
    std::string name;
    std::string text;
    std::size_t count;
    std::string expected;
};

void PrintTo(const PrefixCase& c, std::ostream* out) {
    *out << c.name;
}

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

// The count is an upper limit: a text with fewer clusters comes back whole, and a count of 0 gives
// an empty prefix.
TEST_P(Prefix, cutsAtAClusterBoundary) {
    EXPECT_EQ(graphemePrefix(GetParam().text, GetParam().count), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Graphemes, Prefix,
    ::testing::Values(PrefixCase{"zero", "abc", 0, ""}, PrefixCase{"ascii", "abc", 2, "ab"},
                      PrefixCase{"moreThanThereAre", "abc", 5, "abc"}, PrefixCase{"emptyText", "", 3, ""},
                      PrefixCase{"keepsCarriageReturnLineFeed", "a\r\nb", 2, "a\r\n"},
                      PrefixCase{"keepsCombiningMarks", "e\u0301e\u0301e", 2, "e\u0301e\u0301"},
                      PrefixCase{"keepsFlags", france + germany, 1, france},
                      PrefixCase{"keepsFamilies", family + family, 1, family}),
    [](const auto& testCase) { return testCase.param.name; });

TEST(Prefix, ofManyFamilyEmojiKeepsWholeEmojiAndValidUtf8) {
    const std::string text = repeated(family, 300);
    ASSERT_EQ(graphemeCount(text), 300u);
    const std::string prefix = graphemePrefix(text, 240);
    EXPECT_TRUE(isValidUtf8(prefix));
    EXPECT_EQ(graphemeCount(prefix), 240u);
    EXPECT_EQ(prefix, repeated(family, 240));
}

TEST(Prefix, withinBytesTakesWholeClustersThatFitAndTheWholeTextWhenItFits) {
    struct Case {
        std::string text;
        std::size_t bytes;
        std::string expected;
    };
    // The limit is in bytes, and a cluster that would cross it is left out entirely. In the fifth
    // row each accented letter takes 3 bytes, so a limit of 4 has room for one and the spare byte
    // stays unused.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"a\r\nb", 2, "a"},                           // CR LF is one cluster
        {"e\u0301e\u0301", 4, "e\u0301"},             // a mark stays with its letter
        {family + family, family.size() + 5, family}, // never half an emoji
        {family, family.size() - 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphemePrefixWithinBytes(c.text, c.bytes), c.expected) << c.text << " " << c.bytes;
    const std::string prefix = graphemePrefixWithinBytes(repeated(family, 3000), 4096);
    EXPECT_TRUE(isValidUtf8(prefix));
    // 4096 / 18 gives 227 whole emoji in 4086 bytes; the 10 bytes left over cannot hold another.
    EXPECT_EQ(prefix, repeated(family, 4096 / family.size()));
}

TEST(Graphemes, areExactPartsOfTheTextEvenWhenItIsInvalid) {
    // The literal is broken up because a hex escape takes in as many hex digits as follow: the b
    // would otherwise be read as part of \x9F.
    const std::string text = "a\xF0\x9F"
                             "b\u0301\xC3"
                             "\U0001F600\xED\xA0\x80";
    std::string joined;
    for (const std::string_view cluster : graphemes(text)) {
        EXPECT_FALSE(cluster.empty());
        // The clusters are views into text rather than copies, so they are valid only while text
        // lives and stays unchanged.
        EXPECT_GE(cluster.data(), text.data());
        joined += cluster;
    }
    EXPECT_EQ(joined, text);
}

TEST(Graphemes, canBeCountedOnSeveralThreadsAtOnce) {
    const std::vector<std::pair<std::string, std::size_t>> texts = {{repeated(family, 50), 50},
                                                                    {repeated("e\u0301", 70), 70},
                                                                    {repeated(france, 30), 30},
                                                                    {repeated("\u00E9", 90), 90}};
    std::vector<std::future<bool>> results;
    for (const auto& [text, count] : texts) {
        // The async policy forces real threads instead of running the work inside get(). Each task
        // holds a reference into texts, which is declared before results and so outlives the
        // futures; these wait for their tasks when destroyed.
        results.push_back(std::async(std::launch::async, [&text = text, count = count] {
            for (int round = 0; round < 200; ++round) {
                if (graphemeCount(text) != count)
                    return false;
            }
            return true;
        }));
    }
    for (auto& result : results)
        EXPECT_TRUE(result.get());
}

} // namespace
} // namespace corvane::text::graphemesTests
