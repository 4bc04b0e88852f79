/*
 * Checks that byte counts are written in units of a thousand, with the wording, separators and
 * spacing of the locale passed in.
 */
#include "kit/foundation/FileSizeText.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace corvane::fileSizeTextTests {
namespace {

TEST(FileSizeText, WritesBytesInThousandBasedUnitsWithTheUnitsDigits) {
    // The digits depend on the unit: none for kB, one for MB, two for GB and PB, and trailing
    // zeros are dropped. Rounding can lift a value into the next unit: 999'999 bytes would round
    // to 1000 kB and is written as 1 MB.
    const struct {
        std::int64_t bytes;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "0 bytes", "0 Byte"},
        {1, "1 byte", "1\u00A0Byte"}, // German writes some units after a no-break space
        {999, "999 bytes", "999 Byte"},
        {1000, "1 kB", "1 kB"},
        {1499, "1 kB", "1 kB"},
        {12'345, "12 kB", "12 kB"},
        {999'999, "1 MB", "1 MB"},
        {1'500'000, "1.5 MB", "1,5 MB"},
        {12'345'678, "12.3 MB", "12,3 MB"},
        {2'000'000, "2 MB", "2 MB"},
        {2'345'678'901, "2.35 GB", "2,35\u00A0GB"},
        {1'000'000'000'000, "1 TB", "1 TB"},
        {-1'500'000, "-1.5 MB", "-1,5 MB"},
        {std::numeric_limits<std::int64_t>::max(), "9,223.37 PB", "9.223,37 PB"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.bytes);
        EXPECT_EQ(formattedAsFileSize(testCase.bytes, "en_US"), testCase.english);
        EXPECT_EQ(formattedAsFileSize(testCase.bytes, "de_DE"), testCase.german);
    }
}

} // namespace
} // namespace corvane::fileSizeTextTests
