/*
 * Tests that bytes are written as lowercase hex, two digits each.
 */
#include "domain/text/Hex.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace corvane::text::hexTests {
namespace {

TEST(LowercaseHex, WritesEveryByteAsTwoLowercaseDigits) {
    // The explicit length keeps both NUL bytes in the input.
    EXPECT_EQ(lowercaseHex(std::string_view("501\0a\0/r", 8)), "3530310061002f72");
    EXPECT_EQ(lowercaseHex("\xff\x0A\xC3\xA9"), "ff0ac3a9");
    EXPECT_EQ(lowercaseHex(std::string_view()), "");
}

} // namespace
} // namespace corvane::text::hexTests
