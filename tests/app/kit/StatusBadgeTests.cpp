#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/StatusBadge.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/kit/KitTestSupport.hpp"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvane::statusBadgeTests {
namespace {

using Style = ui::StatusBadge::Style;

// A white window with black text and a blue accent, and a body font large enough that the
// badge's small text has solid strokes.
struct BadgeFixture : ::testing::Test {
    testing::OffscreenApplication application;
    QWidget window;

    void SetUp() override {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Highlight, QColor(0, 100, 220));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        QFont font = window.font();
        font.setPixelSize(22);
        window.setFont(font);
    }
};

// The text is in the shade of the style's hue that reads on the fill (see DesignColorsTests).
TEST_F(BadgeFixture, EachStyleShowsItsColourOverAFaintFillOfIt) {
    const struct {
        Style style;
        QColor hue;
    } styles[] = {
        {Style::accent, QColor(0, 100, 220)},
        {Style::success, ui::DesignColors::greenHue()},
        {Style::warning, ui::DesignColors::orangeHue()},
        {Style::error, ui::DesignColors::redHue()},
        {Style::secondary, ui::DesignColors::withOpacity(Qt::black, 0.62)},
    };
    QHBoxLayout layout(&window);
    std::vector<ui::StatusBadge*> badges;
    for (const auto& entry : styles) {
        auto badge = std::make_unique<ui::StatusBadge>("Installed", entry.style);
        badges.push_back(badge.get());
        layout.addWidget(badge.release(), 0, Qt::AlignTop);
    }
    window.resize(700, 80);
    window.show();
    const QImage picture = window.grab().toImage();
    testing::saveImage(window.grab(), "status-badge-styles");

    for (std::size_t index = 0; index < badges.size(); ++index) {
        SCOPED_TRACE(index);
        const QColor hue = styles[index].hue;
        EXPECT_EQ(ui::StatusBadge::hue(styles[index].style, window.palette()), hue);
        const QColor foreground = ui::StatusBadge::foregroundColor(styles[index].style, window.palette());
        const QColor fill = testing::composited(ui::DesignColors::withOpacity(hue, 0.12), Qt::white);
        const QRect area = badges[index]->geometry();
        // The fill shows between the capsule's edge and the text, ...
        EXPECT_TRUE(testing::near(picture.pixelColor(area.left() + 4, area.center().y()), fill))
            << picture.pixelColor(area.left() + 4, area.center().y()).name().toStdString() << " "
            << fill.name().toStdString();
        // ... the text is drawn in the readable shade of the style's colour over it, ...
        EXPECT_TRUE(testing::contains(picture, area, testing::composited(foreground, fill)));
        // ... and outside the capsule the window shows.
        EXPECT_EQ(picture.pixelColor(area.left(), area.top()), QColor(Qt::white));
    }
}

TEST_F(BadgeFixture, ALongTextWrapsOntoCentredLinesInsteadOfBeingCut) {
    const QString text = "Waiting for the agent to finish its current turn before continuing";
    QVBoxLayout layout(&window);
    layout.setContentsMargins(0, 0, 0, 0);
    auto owned = std::make_unique<ui::StatusBadge>(text, Style::warning);
    ui::StatusBadge& badge = *owned;
    layout.addWidget(owned.release());
    layout.addStretch(1);
    window.resize(170, 300);
    window.show();
    layout.activate();

    // As tall as its lines need at this width, which is several lines.
    const ui::StatusBadge single("Waiting", Style::warning, &window);
    EXPECT_EQ(badge.width(), 170);
    EXPECT_EQ(badge.height(), badge.heightForWidth(170));
    EXPECT_GE(badge.height(), 3 * (single.sizeHint().height() - 4));
    EXPECT_EQ(badge.text(), text);
    EXPECT_EQ(badge.accessibleName(), text);
    testing::saveScreenshot(window, "status-badge-wrapped");

    // Each band of text is centred, with as much room on its left as on its right, and the last
    // one ends inside the badge. Ink is what is neither the fill nor the window around the capsule.
    const QImage picture = badge.grab().toImage();
    const QColor background =
        testing::composited(ui::StatusBadge::backgroundColor(Style::warning, window.palette()), Qt::white);
    const auto isInk = [&](int x, int y) {
        const QColor pixel = picture.pixelColor(x, y);
        return !testing::near(pixel, background, 40) && !testing::near(pixel, Qt::white, 40);
    };
    int bands = 0;
    int lastInkRow = -1;
    int left = picture.width();
    int right = -1;
    for (int y = 0; y <= picture.height(); ++y) {
        int rowLeft = picture.width();
        int rowRight = -1;
        for (int x = 0; y < picture.height() && x < picture.width(); ++x) {
            if (isInk(x, y)) {
                rowLeft = std::min(rowLeft, x);
                rowRight = std::max(rowRight, x);
            }
        }
        if (rowRight >= 0) {
            lastInkRow = y;
            left = std::min(left, rowLeft);
            right = std::max(right, rowRight);
        } else if (right >= 0) {
            ++bands;
            EXPECT_NEAR(left, picture.width() - 1 - right, 3) << "band " << bands;
            left = picture.width();
            right = -1;
        }
    }
    EXPECT_GE(bands, 2);
    EXPECT_LT(lastInkRow, picture.height() - 2);
}

} // namespace
} // namespace corvane::statusBadgeTests
