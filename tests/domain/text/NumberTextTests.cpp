/*
 * Tests turning numbers into text: doubles in their shortest form that reads back to the same
 * value, whole numbers at the ends of their range, and counts with a noun. The doubles run through
 * a table that checks the exact text and then parses it back.
 */
#include "domain/text/NumberText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace corvane::text::numberTextTests {
namespace {

struct DecimalCase {
    double value;
    std::string text;
};

void PrintTo(const DecimalCase& c, std::ostream* out) {
    *out << c.text;
}

class ShortestDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ShortestDecimal, writesTheShortestRoundTripText) {
    const DecimalCase& c = GetParam();
    const std::string text = shortestDecimal(c.value);
    EXPECT_EQ(text, c.text);
    // NaN is left out because it equals nothing, itself included; infinities are checked by text
    // alone. Zero needs the text check as well, since -0.0 == 0.0 would hide a lost sign.
    if (std::isfinite(c.value)) {
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
    }
}

// Rows sit on both sides of each switch to exponential form: 2^53 = 9007199254740992 is still
// written plainly, the next double, 9007199254740994, is not. No name generator is given, as texts
// like "-1.5" are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    NumberText, ShortestDecimal,
    ::testing::Values(DecimalCase{50.0, "50.0"}, DecimalCase{1700000000.0, "1700000000.0"},
                      DecimalCase{0.1, "0.1"}, DecimalCase{12.5, "12.5"}, DecimalCase{2.0, "2.0"},
                      DecimalCase{0.0, "0.0"}, DecimalCase{-0.0, "-0.0"}, DecimalCase{-3.0, "-3.0"},
                      DecimalCase{-1.5, "-1.5"}, DecimalCase{1700000000.25, "1700000000.25"},
                      DecimalCase{1736413502.123456, "1736413502.123456"},
                      DecimalCase{0.1 + 0.2, "0.30000000000000004"},
                      DecimalCase{1.0 / 3.0, "0.3333333333333333"}, DecimalCase{100.0, "100.0"},
                      DecimalCase{0.0001, "0.0001"}, DecimalCase{9007199254740992.0, "9007199254740992.0"},
                      // Outside 1e-4 ≤ |value| ≤ 2^53 the exponential form is used.
                      DecimalCase{9007199254740994.0, "9.007199254740994e+15"}, DecimalCase{1e16, "1e+16"},
                      DecimalCase{-1e16, "-1e+16"}, DecimalCase{1.5e300, "1.5e+300"},
                      DecimalCase{0.00001, "1e-05"}, DecimalCase{1.5e-7, "1.5e-07"},
                      DecimalCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
                      DecimalCase{std::numeric_limits<double>::denorm_min(), "5e-324"},
                      DecimalCase{std::numeric_limits<double>::infinity(), "inf"},
                      DecimalCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      DecimalCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                      DecimalCase{-std::numeric_limits<double>::quiet_NaN(), "nan"}));

TEST(Decimal, writesWholeNumbers) {
    EXPECT_EQ(decimal(0), "0");
    EXPECT_EQ(decimal(-12), "-12");
    // The smallest value has no positive counterpart in 64 bits, so writing it by negating first
    // would overflow.
    EXPECT_EQ(decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    // Counts above the largest signed value are written whole, not wrapped to negative.
    EXPECT_EQ(decimalCount(0), "0");
    // The expected text is 2^64 - 1, so this line assumes a 64-bit size_t.
    EXPECT_EQ(decimalCount(std::numeric_limits<std::size_t>::max()), "18446744073709551615");
}

// Only a count of exactly one takes the singular; none and many take the plural.
TEST(Decimal, countsTakeTheSingularForOneAndThePluralOtherwise) {
    EXPECT_EQ(countOf(0, "chat", "chats"), "0 chats");
    EXPECT_EQ(countOf(1, "chat", "chats"), "1 chat");
    EXPECT_EQ(countOf(2, "record", "records"), "2 records");
    EXPECT_EQ(countOf(11, "record", "records"), "11 records");
}

} // namespace
} // namespace corvane::text::numberTextTests
