#include "kit/layout/FlowRowLayout.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace corvane::flowRowLayoutTests {
namespace {

// A child that wants the same size whatever it is offered.
LayoutChild fixed(double width, double height) {
    return [=](std::optional<double>) { return LayoutSize{width, height}; };
}

const FlowRowLayout row(10);

TEST(FlowRowLayout, WithoutChildrenNeedsTheWidthAndNoHeight) {
    EXPECT_EQ(row.sizeThatFits(200, {}), (LayoutSize{200, 0}));
    EXPECT_EQ(row.sizeThatFits(std::nullopt, {}), (LayoutSize{0, 0}));
    EXPECT_TRUE(row.place(LayoutRect{0, 0, 200, 50}, {}).empty());
}

TEST(FlowRowLayout, ChildrenEndingExactlyAtTheEdgeStayOnTheLine) {
    // 60 + 10 + 60 + 10 + 60 = 200.
    const std::vector children{fixed(60, 20), fixed(60, 30), fixed(60, 20)};
    EXPECT_EQ(row.sizeThatFits(200, children), (LayoutSize{200, 30}));
    EXPECT_EQ(row.place(LayoutRect{5, 7, 200, 100}, children),
              (std::vector<LayoutRect>{{5, 7, 60, 20}, {75, 7, 60, 30}, {145, 7, 60, 20}}));

    // One point narrower, the third child wraps below the tallest child of the first line.
    EXPECT_EQ(row.sizeThatFits(199, children), (LayoutSize{199, 30 + 10 + 20}));
    EXPECT_EQ(row.place(LayoutRect{5, 7, 199, 100}, children),
              (std::vector<LayoutRect>{{5, 7, 60, 20}, {75, 7, 60, 30}, {5, 47, 60, 20}}));
}

TEST(FlowRowLayout, AChildWiderThanTheRowIsShrunkOntoALineOfItsOwn) {
    const std::vector children{fixed(50, 10), fixed(500, 40), fixed(50, 15)};
    EXPECT_EQ(row.sizeThatFits(120, children), (LayoutSize{120, 10 + 10 + 40 + 10 + 15}));
    EXPECT_EQ(row.place(LayoutRect{0, 0, 120, 0}, children),
              (std::vector<LayoutRect>{{0, 0, 50, 10}, {0, 20, 120, 40}, {0, 70, 50, 15}}));

    // First in the row, it does not leave an empty line above itself.
    const std::vector first{fixed(500, 40), fixed(50, 10)};
    EXPECT_EQ(row.place(LayoutRect{0, 0, 120, 0}, first),
              (std::vector<LayoutRect>{{0, 0, 120, 40}, {0, 50, 50, 10}}));
}

TEST(FlowRowLayout, WithoutAWidthEverythingStaysOnOneLine) {
    const std::vector children{fixed(50, 10), fixed(500, 40), fixed(30, 15)};
    EXPECT_EQ(row.sizeThatFits(std::nullopt, children), (LayoutSize{50 + 10 + 500 + 10 + 30, 40}));
}

TEST(FlowRowLayout, ChildrenAreOfferedTheRowsWidth) {
    // A text that wraps: as wide as offered, taller the narrower it gets.
    std::vector<std::optional<double>> offers;
    const LayoutChild text = [&offers](std::optional<double> width) {
        offers.push_back(width);
        const double used = std::min(width.value_or(300), 300.0);
        return LayoutSize{used, 3000 / used};
    };
    const std::vector children{text};
    EXPECT_EQ(row.sizeThatFits(100, children), (LayoutSize{100, 30}));
    EXPECT_EQ(row.place(LayoutRect{0, 0, 150, 0}, children), (std::vector<LayoutRect>{{0, 0, 150, 20}}));
    EXPECT_EQ(row.sizeThatFits(std::nullopt, children), (LayoutSize{300, 10}));
    EXPECT_EQ(offers, (std::vector<std::optional<double>>{100, 150, std::nullopt}));
}

} // namespace
} // namespace corvane::flowRowLayoutTests
