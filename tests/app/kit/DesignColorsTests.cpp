#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QPainter>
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

TEST(SystemSymbol, KnownNamesAreDrawnInTheirColourAndUnknownOnesGetANeutralRing) {
    testing::OffscreenApplication application;
    const QColor orange = Colors::orange();
    const QImage triangle = ui::systemSymbol("exclamationmark.triangle", 48, orange).toImage();
    EXPECT_EQ(triangle.size(), QSize(48, 48));
    EXPECT_EQ(triangle.pixelColor(24, 40), orange);    // the triangle's body
    EXPECT_EQ(triangle.pixelColor(24, 26).alpha(), 0); // the mark is cut out
    EXPECT_EQ(triangle.pixelColor(2, 2).alpha(), 0);   // outside it

    const QImage unknown = ui::systemSymbol("no.such.symbol", 48, orange).toImage();
    EXPECT_EQ(unknown, ui::systemSymbol("another.unknown", 48, orange).toImage());
    EXPECT_NE(unknown, triangle);
    EXPECT_EQ(unknown.pixelColor(24, 24).alpha(), 0); // a ring, empty inside

    // A strip of every drawn symbol and the fallback, for review.
    const char* names[] = {
        "exclamationmark.triangle", "checkmark.circle", "xmark.circle",  "info.circle", "tray",
        "magnifyingglass",          "folder",           "no.such.symbol"};
    QPixmap strip(8 * 56, 56);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int x = 4;
    for (const char* name : names) {
        painter.drawPixmap(x, 4, ui::systemSymbol(name, 48, QColor(60, 60, 67)));
        x += 56;
    }
    painter.end();
    testing::saveImage(strip, "system-symbols");
}

} // namespace
} // namespace corvane::designColorsTests
