#include "kit/layout/AdaptiveGridLayout.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace corvane::adaptiveGridLayoutTests {
namespace {

// A card that fills the width it is offered, at a fixed height.
LayoutChild filling(double height) {
    return [=](std::optional<double> width) { return LayoutSize{width.value_or(0), height}; };
}

TEST(AdaptiveGridLayout, MakesAsManyColumnsAsFitAtTheMinimumWidthAndSharesTheWidthUpToTheMaximum) {
    const AdaptiveGridLayout grid(300, 520, 12);
    const struct {
        double width;
        int columns;
        double columnWidth;
    } cases[] = {
        {0, 1, 0},           {200, 1, 200}, // narrower than one card: one column, as wide as there is room
        {611, 1, 520},                      // (611 + 12) / 312 < 2, and the column stops at the maximum
        {612, 2, 300},                      // exactly two minimum cards and their spacing
        {1000, 3, 325.3333},                // (1000 - 24) / 3
        {1200, 3, 392},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.width);
        EXPECT_EQ(grid.columnCount(testCase.width), testCase.columns);
        EXPECT_NEAR(grid.columnWidth(testCase.width), testCase.columnWidth, 1e-3);
    }
}

TEST(AdaptiveGridLayout, PlacesCardsInRowsAsTallAsTheirTallestCardInsideTheWorkspaceFrame) {
    const AdaptiveGridLayout grid(300, 520, 12);
    const std::vector cards{filling(100), filling(150), filling(80)};

    // 612 wide: two columns of 300; the third card starts the second row.
    EXPECT_EQ(grid.place(LayoutRect{10, 20, 612, 0}, cards),
              (std::vector<LayoutRect>{{10, 20, 300, 100}, {322, 20, 300, 150}, {10, 182, 300, 80}}));
    EXPECT_EQ(grid.sizeThatFits(612, cards), (LayoutSize{612, 150 + 12 + 80}));

    // 2000 wide: the frame is 1200, centred, holding three columns of 392.
    EXPECT_EQ(grid.place(LayoutRect{0, 0, 2000, 0}, cards),
              (std::vector<LayoutRect>{{400, 0, 392, 100}, {804, 0, 392, 150}, {1208, 0, 392, 80}}));
    EXPECT_EQ(grid.sizeThatFits(2000, cards), (LayoutSize{2000, 150}));

    // 600 wide: one column stopped at 520, centred in the frame.
    EXPECT_EQ(grid.place(LayoutRect{0, 0, 600, 0}, {cards.data(), 1}),
              (std::vector<LayoutRect>{{40, 0, 520, 100}}));
}

TEST(AdaptiveGridLayout, ACardNarrowerThanItsCellIsCentredAtTheTopOfIt) {
    const AdaptiveGridLayout grid(100, 200, 10);
    const LayoutChild small = [](std::optional<double>) { return LayoutSize{50, 20}; };
    const std::vector cards{small, filling(60)};
    EXPECT_EQ(grid.place(LayoutRect{0, 0, 210, 0}, cards),
              (std::vector<LayoutRect>{{25, 0, 50, 20}, {110, 0, 100, 60}}));
    // Without a width the grid is one column of the minimum width.
    EXPECT_EQ(grid.sizeThatFits(std::nullopt, cards), (LayoutSize{100, 20 + 10 + 60}));
}

} // namespace
} // namespace corvane::adaptiveGridLayoutTests
