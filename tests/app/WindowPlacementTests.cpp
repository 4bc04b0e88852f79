#include "app/ui/WindowPlacement.hpp"

#include <QRect>
#include <gtest/gtest.h>

namespace corvane::ui::windowPlacementTests {
namespace {

std::string text(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) +
           "x" + std::to_string(rect.height());
}

// The dashboard on screens of every size: the minimum and the size shrink to what the area holds,
// and the frame lies inside the area.
TEST(WindowPlacement, AWindowIsCentredAndFittedIntoTheAvailableArea) {
    const QSize minimum(780, 585);
    const QSize wanted(880, 665);
    const struct {
        const char* name;
        QRect area;
        QSize wanted;
        QMargins frame;
        QSize minimum;
        QSize size;
    } cases[] = {
        {"a large screen", {0, 0, 1920, 1050}, wanted, {}, minimum, wanted},
        {"a screen of 1600 x 1000 at twice the scale, less a panel",
         {0, 27, 800, 473},
         wanted,
         {},
         {780, 473},
         {800, 473}},
        {"a saved size larger than the screen", {0, 0, 1280, 800}, {3000, 2000}, {}, minimum, {1280, 800}},
        {"the desktop's frame counted", {0, 0, 800, 600}, wanted, {2, 28, 2, 2}, {780, 570}, {796, 570}},
        {"an area beside another screen", {1920, 0, 1280, 720}, wanted, {}, minimum, wanted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlacement placement = WindowPlacement::centred(c.area, minimum, c.wanted, c.frame);
        EXPECT_EQ(placement.minimum, c.minimum);
        EXPECT_EQ(placement.size, c.size);
        const QRect frame(placement.topLeft, placement.size.grownBy(c.frame));
        EXPECT_TRUE(c.area.contains(frame)) << text(frame) << " in " << text(c.area);
        EXPECT_LE(std::abs(frame.center().x() - c.area.center().x()), 1);
    }
}

// A screen of 1440 x 900 at twice the scale is 720 x 450 of the window's units, less a tray panel:
// the dashboard's minimum (780 x 585) does not fit. Whatever frame the desktop draws, the window
// with its frame lies inside the area, its title bar included, and the minimum leaves the frame
// its room.
TEST(WindowPlacement, AtTwiceTheScaleOnA1440By900ScreenTheTitleBarStaysInReach) {
    const QRect area(0, 13, 720, 437);
    const QSize minimum(780, 585);
    const QSize wanted(880, 665);
    const struct {
        const char* name;
        QMargins frame;
    } frames[] = {
        {"no frame", {}},
        {"a thin frame with a title bar", {1, 11, 1, 1}},
        {"a thick frame", {4, 24, 4, 4}},
    };
    for (const auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        const WindowPlacement placement = WindowPlacement::centred(area, minimum, wanted, frame);
        const QRect outer(placement.topLeft, placement.size.grownBy(frame));
        EXPECT_TRUE(area.contains(outer)) << text(outer);
        const QRect titleBar(outer.topLeft(), QSize(outer.width(), frame.top()));
        EXPECT_TRUE(titleBar.isEmpty() || area.contains(titleBar)) << text(titleBar);
        EXPECT_LE(placement.minimum.width() + frame.left() + frame.right(), area.width());
        EXPECT_LE(placement.minimum.height() + frame.top() + frame.bottom(), area.height());
    }
}

TEST(WindowPlacement, ThePanelTakesTheTopRightCornerClearOfTheTray) {
    const QRect area(0, 0, 1280, 800);
    const QSize panel(340, 80);
    const QRect icon(1256, 0, 24, 26);
    const QRect menu(1075, 14, 205, 112);
    const struct {
        const char* name;
        std::vector<QRect> keepClear;
        QPoint topLeft;
    } cases[] = {
        {"nothing in the corner", {}, {1280 - 340 - 16, 16}},
        {"an icon elsewhere", {QRect(0, 0, 24, 26)}, {1280 - 340 - 16, 16}},
        {"the tray's icon", {icon}, {1280 - 340 - 16, 26 + 16}},
        {"the icon and its open menu", {icon, menu}, {1280 - 340 - 16, 126 + 16}},
        {"a menu that leaves no room below", {QRect(1000, 0, 280, 760)}, {1000 - 16 - 340, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint topLeft = WindowPlacement::topRightClearOf(area, panel, 16, c.keepClear);
        EXPECT_EQ(topLeft, c.topLeft);
        const QRect placed(topLeft, panel);
        EXPECT_TRUE(area.contains(placed));
        for (const QRect& clear : c.keepClear)
            EXPECT_FALSE(placed.intersects(clear)) << text(clear);
    }
}

} // namespace
} // namespace corvane::ui::windowPlacementTests
