#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"

#include <QPalette>
#include <gtest/gtest.h>

namespace corvane::designColorsTests {
namespace {

namespace Colors = ui::DesignColors;

TEST(DesignColors, ThemeColoursComeFromThePalettesRoles) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::Window, QColor(240, 241, 242));
    palette.setColor(QPalette::Base, QColor(250, 251, 252));
    palette.setColor(QPalette::Mid, QColor(128, 129, 130));
    palette.setColor(QPalette::Button, QColor(200, 201, 202));
    palette.setColor(QPalette::Highlight, QColor(0, 90, 200));
    const QColor text(10, 20, 30);
    EXPECT_EQ(Colors::label(palette), text);
    EXPECT_EQ(Colors::secondaryLabel(palette).rgb(), text.rgb());
    EXPECT_NEAR(Colors::secondaryLabel(palette).alphaF(), 0.62, 0.01);
    EXPECT_NEAR(Colors::tertiaryLabel(palette).alphaF(), 0.62 * 0.6, 0.01);
    EXPECT_EQ(Colors::background(palette), QColor(240, 241, 242));
    EXPECT_EQ(Colors::groupedBackground(palette), QColor(240, 241, 242));
    EXPECT_EQ(Colors::secondaryBackground(palette), QColor(250, 251, 252));
    EXPECT_EQ(Colors::separator(palette), QColor(128, 129, 130));
    EXPECT_EQ(Colors::fill(palette), QColor(200, 201, 202));
    EXPECT_NEAR(Colors::secondaryFill(palette).alphaF(), 0.6, 0.01);
    EXPECT_EQ(Colors::accent(palette), QColor(0, 90, 200));
    EXPECT_EQ(Colors::fromHex("#1E90FF"), QColor(30, 144, 255));
    EXPECT_EQ(Colors::fromHex("FFF"), QColor(Qt::black));
}

TEST(DesignFonts, StylesAreRelativeToTheBodyFont) {
    QFont body;
    body.setPointSizeF(13);
    EXPECT_EQ(ui::DesignFonts::headline(body).pointSizeF(), 13);
    EXPECT_EQ(ui::DesignFonts::headline(body).weight(), QFont::DemiBold);
    EXPECT_EQ(ui::DesignFonts::subheadline(body).pointSizeF(), 11);
    EXPECT_EQ(ui::DesignFonts::caption2Semibold(body).pointSizeF(), 10);
    EXPECT_EQ(ui::DesignFonts::caption2Semibold(body).weight(), QFont::DemiBold);
    QFont pixels;
    pixels.setPixelSize(2);
    EXPECT_EQ(ui::DesignFonts::caption2(pixels).pixelSize(), 1);
}

} // namespace
} // namespace corvane::designColorsTests
