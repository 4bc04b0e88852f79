/*
 * Checks with exact numbers how content is inset by a horizontal padding, held to a maximum width
 * and centred, while its vertical position and height stay those of the bounds.
 */
#include "kit/layout/ReadableContentLayout.hpp"

#include <gtest/gtest.h>

namespace corvane::readableContentLayoutTests {
namespace {

TEST(ReadableContentLayout, PaddingIsTheGivenOneElseTheRegularMarginUnlessTheSizeClassIsCompact) {
    const ReadableContentLayout unpadded;
    EXPECT_EQ(unpadded.padding(std::nullopt), 24);
    EXPECT_EQ(unpadded.padding(SizeClass::regular), 24);
    EXPECT_EQ(unpadded.padding(SizeClass::compact), 16);
    // A given padding replaces the margin of both size classes, even when it is smaller than the
    // compact one.
    const ReadableContentLayout padded{.maximumWidth = 720, .horizontalPadding = 5};
    EXPECT_EQ(padded.padding(SizeClass::compact), 5);
    EXPECT_EQ(padded.padding(std::nullopt), 5);
}

TEST(ReadableContentLayout, ContentStaysAtMostTheMaximumWidthCentredInsideThePadding) {
    const ReadableContentLayout readable;
    // With the default margin of 24, a width of 500 leaves 500 - 48 = 452, starting at 10 + 24 =
    // 34. A width of 1000 leaves 952, cut to 720 and centred at (1000 - 720) / 2 = 140.
    const struct {
        LayoutRect bounds;
        LayoutRect frame;
    } cases[] = {
        {{0, 0, 1000, 300}, {140, 0, 720, 300}}, // wide: at the maximum, centred
        {{10, 5, 500, 300}, {34, 5, 452, 300}},  // narrow: the padded width
        {{0, 0, 768, 300}, {24, 0, 720, 300}},   // exactly the maximum and the padding
        {{0, 0, 30, 300}, {15, 0, 0, 300}},      // narrower than the padding: nothing
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(readable.contentFrame(testCase.bounds, std::nullopt), testCase.frame);
    // The compact margin of 16 would leave 468, so the maximum of 400 decides: (500 - 400) / 2 =
    // 50.
    EXPECT_EQ((ReadableContentLayout{.maximumWidth = 400, .horizontalPadding = std::nullopt}.contentFrame(
                  {0, 0, 500, 10}, SizeClass::compact)),
              (LayoutRect{50, 0, 400, 10}));
}

} // namespace
} // namespace corvane::readableContentLayoutTests
