/*
 * Checks that quoting text as an AppleScript literal wraps it in double quotes and puts a
 * backslash before each quote and backslash, while line breaks, tabs and accented letters pass
 * through unchanged.
 */
#include "domain/work/AppleScriptLiteral.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::appleScriptLiteralTests {
namespace {

TEST(AppleScriptLiteral, EscapesBackslashesAndQuotesOnly) {
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"", R"("")"},
        {R"("\)", R"("\"\\")"},
        {"say \"hi\" to C:\\temp", R"("say \"hi\" to C:\\temp")"},
        {"line 1\nline 2\ttab\r", "\"line 1\nline 2\ttab\r\""},
        {"caf\u00e9 \"\u0301", "\"caf\u00e9 \\\"\u0301\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleScriptLiteral::quoted(c.text), c.literal) << c.text;
    // Two characters become four, and the enclosing quotes make six.
    EXPECT_EQ(AppleScriptLiteral::quoted(R"("\)").size(), 6u);
}

} // namespace
} // namespace corvane::appleScriptLiteralTests
