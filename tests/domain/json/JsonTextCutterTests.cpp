/*
 * Checks the shortening of long strings inside JSON text that arrives in pieces. The helper feeds
 * a text to a fresh cutter in chunks and takes the result once everything is in, so one table can
 * be run with the text whole and byte by byte. The output must stay valid JSON, which is why a
 * string may end up shorter than the limit.
 */
#include "domain/json/JsonTextCutter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane::json::jsonTextCutterTests {
namespace {

std::string cut(std::string_view text, std::size_t kept, std::size_t chunk) {
    JsonTextCutter cutter(kept);
    // chunk must be above zero, or at would not move and the loop would not end.
    for (std::size_t at = 0; at < text.size(); at += chunk)
        cutter.feed(text.substr(at, chunk));
    return cutter.take();
}

// Each string keeps its first whole characters and escapes within the bytes kept, whether the
// text arrives whole or a byte at a time; everything outside strings is copied.
TEST(JsonTextCutter, CutsEveryStringAtAWholeCharacterOrEscape) {
    // With 4 bytes kept, abc plus the two-byte C3 A9 would need 5, so abc remains; ab plus the
    // same character is exactly 4 and stays whole.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short strings and structure", R"({"a":[1,true,null,"bc"],"d":{}})",
         R"({"a":[1,true,null,"bc"],"d":{}})"},
        {"a long value", R"({"k":"abcdefgh"})", R"({"k":"abcd"})"},
        {"a long key", R"({"abcdefgh":1})", R"({"abcd":1})"},
        {"a character across the cut", "{\"k\":\"abc\xC3\xA9z\"}", R"({"k":"abc"})"},
        {"a character within", "{\"k\":\"ab\xC3\xA9z\"}", "{\"k\":\"ab\xC3\xA9\"}"},
        {"an escape across the cut", R"({"k":"abc\nd"})", R"({"k":"abc"})"},
        {"an escaped quote in the dropped part", R"({"k":"abcdef\"g","n":"x"})", R"({"k":"abcd","n":"x"})"},
        {"a \\u escape across the cut", R"({"k":"ab\u00e9"})", R"({"k":"ab"})"},
        {"a surrogate pair across the cut", R"({"k":"\ud83d\ude00"})", R"({"k":""})"},
        {"a backslash at the end of a kept string", R"(["ab\\"])", R"(["ab\\"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(c.text, 4, c.text.size()), c.expected);
        EXPECT_EQ(cut(c.text, 4, 1), c.expected) << "fed a byte at a time";
        EXPECT_TRUE(nlohmann::json::accept(cut(c.text, 4, 1)));
    }
    // Two six-byte escapes fill the 12 bytes exactly and x is dropped; chunks of 5 split both
    // escapes.
    EXPECT_EQ(cut(R"(["\ud83d\ude00x"])", 12, 5), R"(["\ud83d\ude00"])") << "a whole pair is kept";
}

} // namespace
} // namespace corvane::json::jsonTextCutterTests
