/*
 * Pins down how JSON text is parsed into a document and written back, mostly by passing small
 * texts through parse, write or both. The writer tests fix the exact bytes for each set of options
 * and for awkward numbers and characters. The parser tests compare with nlohmann's own parser,
 * then cover what is refused, how deep nesting may go and what the lenient option turns into
 * something a document can hold. The last test reads one member from texts that may be broken
 * further on, which a full parse would refuse.
 */
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace corvane::json::jsonTextTests {
namespace {

// Keys stand out of alphabetical order at two levels, with a slash, empty containers and a whole
// number spelled 3.0, so that every writer option has something to change.
const char* const document = R"({"b":{"z":1,"a":[]},"a":"x/y","c":[true,{}],"n":2.5,"w":3.0})";

struct WriterCase {
    std::string name;
    WriteOptions options;
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // struct's raw bytes.
    friend void PrintTo(const WriterCase& writerCase, std::ostream* out) { *out << writerCase.name; }
};

class Writer : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writer, ProducesTheExpectedBytes) {
    EXPECT_EQ(write(parse(document), GetParam().options), GetParam().expected);
}

// The 3.0 of the document comes out as 3 in every row. Pretty printing leaves an empty line
// between the brackets of an empty list or object. The names given by the last argument must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, Writer,
    ::testing::Values(
        WriterCase{"CompactInOrder", {}, R"({"b":{"z":1,"a":[]},"a":"x/y","c":[true,{}],"n":2.5,"w":3})"},
        WriterCase{"SortedKeysAtEveryLevel",
                   {.sortedKeys = true},
                   R"({"a":"x/y","b":{"a":[],"z":1},"c":[true,{}],"n":2.5,"w":3})"},
        WriterCase{"EscapedSlashesAndLineFeed",
                   {.escapeSlashes = true, .finalLineFeed = true},
                   "{\"b\":{\"z\":1,\"a\":[]},\"a\":\"x\\/y\",\"c\":[true,{}],\"n\":2.5,\"w\":3}\n"},
        WriterCase{"PrettySorted",
                   {.prettyPrinted = true, .sortedKeys = true},
                   "{\n"
                   "  \"a\" : \"x/y\",\n"
                   "  \"b\" : {\n"
                   "    \"a\" : [\n"
                   "\n"
                   "    ],\n"
                   "    \"z\" : 1\n"
                   "  },\n"
                   "  \"c\" : [\n"
                   "    true,\n"
                   "    {\n"
                   "\n"
                   "    }\n"
                   "  ],\n"
                   "  \"n\" : 2.5,\n"
                   "  \"w\" : 3\n"
                   "}"}),
    [](const auto& test) { return test.param.name; });

TEST(JsonText, EscapesControlCharactersAndKeepsUnicode) {
    EXPECT_EQ(write(Json("a\"b\\c\n\t\x01 é 😀")), R"("a\"b\\c\n\t\u0001 é 😀")");
}

TEST(JsonText, NumbersUseTheirShortestForm) {
    EXPECT_EQ(write(Json(0.1)), "0.1");
    EXPECT_EQ(write(Json(-0.0)), "0");
    EXPECT_EQ(write(Json(1e300)), "1e+300");
    EXPECT_EQ(write(Json(9007199254740992.0)), "9007199254740992");
    // This is 2^64 - 1. It has to stay an unsigned integer on its way through, since a double
    // would round it to 18446744073709551616.
    EXPECT_EQ(write(Json(std::uint64_t{18446744073709551615ULL})), "18446744073709551615");
}

TEST(JsonText, NonFiniteNumbersCannotBeWritten) {
    EXPECT_THROW(write(Json(std::numeric_limits<double>::infinity())), EncodingError);
    EXPECT_THROW(write(Json::array({std::nan("")})), EncodingError);
}

TEST(JsonText, ParsesTheDocumentNlohmannWouldBuild) {
    const std::string texts[] = {
        document,
        R"([1,-2,18446744073709551615,2.5e3,"s",null,false,[],{},[[{"k":[{}]}]]])",
        R"({"a":1,"b":{"c":[1,{"d":2}],"e":"x"},"a":3,"f":{"g":1,"g":{"h":true}}})",
        R"("\u00e9\ud83d\ude00")",
        "  0  ",
    };
    // nlohmann's equality treats 1 and 1.0 as the same number, so equal documents are not proof
    // enough and the dumped texts are compared too.
    for (const std::string& text : texts) {
        const Json parsed = parse(text);
        const Json expected = Json::parse(text);
        EXPECT_EQ(parsed, expected) << text;
        // Same kinds of numbers, same member order, same texts.
        EXPECT_EQ(parsed.dump(), expected.dump()) << text;
    }
    // A key given twice keeps its first place and takes its last value.
    EXPECT_EQ(parse(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
}

// The s suffix keeps the bytes after an embedded NUL. As a plain character pointer, "{}\0" would
// end at the NUL and be tested as {}, which is valid.
TEST(JsonText, RefusesMalformedTextAndInvalidUtf8) {
    using namespace std::string_literals;
    // A NUL byte is no JSON at all: neither a value nor the end of one.
    for (const std::string& text : {""s, "{"s, "{\"a\":}"s, "[1,]"s, "\"\xff\""s, "nul"s, "{} {}"s,
                                    "{}\0\0garbage"s, "{}\0"s, "\0{}"s, "[1\0]"s, "\"a\0\""s}) {
        EXPECT_THROW(parse(text), DecodingError) << text;
    }
}

TEST(JsonText, NestingIsLimitedTo512Levels) {
    // A depth of 2 gives [[]], and deepObjects below gives {"k":{"k":0}} for the same depth, so
    // lists and objects are held to the same count.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parse(nested(512)));
    EXPECT_THROW(parse(nested(513)), DecodingError);
    // Brackets inside strings do not count.
    EXPECT_NO_THROW(parse("[\"" + std::string(600, '[') + "\"]"));
    // The string opens with an escaped quote. Taking that quote for the end of the string would
    // make the 600 brackets after it count as nesting.
    EXPECT_NO_THROW(parse("[\"\\\"" + std::string(600, '[') + "\"]"));
    const auto deepObjects = [](std::size_t depth) {
        std::string text;
        for (std::size_t level = 0; level < depth; ++level)
            text += "{\"k\":";
        return text + "0" + std::string(depth, '}');
    };
    EXPECT_NO_THROW(parse(deepObjects(512)));
    EXPECT_THROW(parse(deepObjects(513)), DecodingError);
    // These braces are never closed, yet the text must end in an exception and not in an exhausted
    // stack.
    EXPECT_THROW(parse(std::string(100000, '{')), DecodingError);
}

TEST(JsonText, TooDeepNestingIsToldApartFromMalformedText) {
    EXPECT_THROW(parse(std::string(513, '[') + std::string(513, ']')), NestedTooDeeply);
    EXPECT_THROW(parse(std::string(4, '[') + std::string(4, ']'), ParseOptions{.maximumDepth = 3}),
                 NestedTooDeeply);
    EXPECT_NO_THROW(parse(std::string(513, '[') + std::string(513, ']'), ParseOptions{.maximumDepth = 513}));
    // NestedTooDeeply is a kind of DecodingError, as the depth tests catch it as both.
    // EXPECT_THROW with DecodingError would therefore accept either, so the narrower type is
    // caught first here and counted as a failure.
    try {
        parse("[1,]");
        ADD_FAILURE() << "malformed text was read";
    } catch (const NestedTooDeeply&) {
        ADD_FAILURE() << "malformed text was called too deep";
    } catch (const DecodingError&) {
    }
}

// What an agent's writer may put in valid JSON that a document cannot hold as it is: read, when
// asked, as the nearest value it can hold; everything else stays as it was.
TEST(JsonText, KeepsNumbersOutOfRangeAsTextAndHalvesOfSurrogatePairsAsReplacementCharacters) {
    const ParseOptions keeping{.keepUnrepresentable = true};
    const struct {
        const char* text;
        const char* document; // as written afterwards
    } cases[] = {
        {R"(["\ud83d"])", "[\"\uFFFD\"]"},
        {R"(["a\udc00b"])", "[\"a\uFFFDb\"]"},
        {R"(["\ud83d\ud83d\ude00"])", "[\"\uFFFD\U0001F600\"]"},
        {R"(["\ud83d\ude00"])", "[\"\U0001F600\"]"},
        {R"(["\\ud83d"])", R"(["\\ud83d"])"},  // an escaped backslash, then letters
        {R"({"\ud83d":1})", "{\"\uFFFD\":1}"}, // keys too
        {R"([1e400,-1e400,12E+400])", R"(["1e400","-1e400","12E+400"])"},
        {R"([0.0001e404,1e-400,1e308,0e999])", R"(["0.0001e404",0,1e+308,0])"},
        {R"(["1e400"])", R"(["1e400"])"}, // inside a text it is text already
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(write(parse(c.text, keeping)), c.document);
    }
    EXPECT_THROW(parse(R"(["\ud83d"])"), DecodingError);
    EXPECT_THROW(parse("[1e400]"), DecodingError);
    // The lenient option covers values that cannot be held, not broken syntax: an unclosed list,
    // trailing text or an unclosed string still throws.
    for (const char* malformed : {"[NaN]", "[1e400", "{\"a\":1} x", "[\"\\ud83d]"})
        EXPECT_THROW(parse(malformed, keeping), DecodingError) << malformed;
}

TEST(JsonText, ARepeatedKeyKeepsItsFirstPlaceAndTakesTheLastValue) {
    // A small object, and one large enough that its keys are looked up through an index.
    for (const std::size_t members : {3, 40}) {
        std::string text = R"({"k":1)";
        std::string expected = R"({"k":3)";
        for (std::size_t i = 0; i < members; ++i) {
            const std::string member = ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
            text += member;
            expected += member;
        }
        // With 3 members the text is {"k":1,"m0":0,"m1":1,"m2":2,"k":2,"k":3}, and k must come out
        // first with the value 3.
        text += R"(,"k":2,"k":3})";
        expected += "}";
        EXPECT_EQ(write(parse(text)), expected) << members;
    }
    EXPECT_EQ(write(parse(R"({"a":{"x":1},"b":[{"y":2},{"y":3,"y":4}],"a":[5]})")),
              R"({"a":[5],"b":[{"y":2},{"y":4}]})");
}

// A member's text is read from the beginning of a text that goes on past what can be read: cut
// short, nested too deeply or malformed after the member.
TEST(JsonText, ReadsAMembersTextFromTheBeginningOfAnyText) {
    // 600 levels is past the default limit of 512, but the nesting starts after the member that is
    // wanted.
    const std::string deep = std::string(600, '[');
    const struct {
        std::string text;
        std::optional<std::string> name;
    } cases[] = {
        {R"({"name":"PostToolUse","tool_input":{"a":[1,2)", "PostToolUse"},
        {R"({"x":{"name":"inner"},"y":[{"name":"in a list"}],"name":"outer"} and more)", "outer"},
        {R"({"name":"first","name":"last","rest":)" + deep, "last"},
        {R"({"name":"text","name":7})", std::nullopt},
        {R"({"name":{"a":"b"}})", std::nullopt},
        {R"({"other":"x","name":)", std::nullopt},
        {R"({"other":"x","na)", std::nullopt},
        {R"(["name","x"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"({"nam\u0065":"escaped key","bad":"\xff"})", "escaped key"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text.substr(0, 80));
        EXPECT_EQ(leadingText(each.text, "name"), each.name);
    }
}

} // namespace
} // namespace corvane::json::jsonTextTests
