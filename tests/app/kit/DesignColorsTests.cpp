#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/StatusBadge.hpp"
#include "kit/ColorContrast.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>
#include <memory>

namespace corvane::designColorsTests {
namespace {

namespace Colors = ui::DesignColors;

HexColor toHex(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

// What a colour drawn over a background shows, and how that reads against it.
double contrast(const QColor& text, const QColor& background) {
    const HexColor ground = toHex(background);
    return ColorContrast::ratio(ColorContrast::over(toHex(text), ground), ground);
}

// The light palette the desktop gives by default (window #EFEFEF, lists and cards white), and a
// dark one, as a dark desktop theme gives it.
QPalette lightPalette() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return fusion->standardPalette();
}
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    return palette;
}

// Every colour that words are drawn in, against each background it is drawn on, reads at 4.5:1
// in the light and the dark palette: text on the window and on cards and lists, and a badge's
// text on its own fill over either.
TEST(DesignColors, EveryWordingColourReadsAgainstItsBackgroundInTheLightAndDarkPalettes) {
    testing::OffscreenApplication application;
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"light", lightPalette()}, {"dark", darkPalette()}};
    using Style = ui::StatusBadge::Style;
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        const struct {
            const char* name;
            QColor color;
        } wordings[] = {
            {"label", Colors::label(palette)},
            {"secondary", Colors::secondaryLabel(palette)},
            {"tertiary", Colors::tertiaryLabel(palette)},
            {"green", Colors::green(palette)},
            {"orange", Colors::orange(palette)},
            {"red", Colors::red(palette)},
        };
        for (const QColor& background : {Colors::background(palette), Colors::secondaryBackground(palette)}) {
            for (const auto& wording : wordings)
                EXPECT_GE(contrast(wording.color, background), ColorContrast::smallTextMinimum)
                    << wording.name << " " << wording.color.name(QColor::HexArgb).toStdString() << " on "
                    << background.name().toStdString();
            for (const Style style :
                 {Style::accent, Style::success, Style::warning, Style::error, Style::secondary}) {
                const QColor fill =
                    Colors::over(ui::StatusBadge::backgroundColor(style, palette), background);
                EXPECT_GE(contrast(ui::StatusBadge::foregroundColor(style, palette), fill),
                          ColorContrast::smallTextMinimum)
                    << "badge " << static_cast<int>(style) << " on " << fill.name().toStdString();
            }
        }
        // The meaning stays: orange text is still orange, green still green.
        EXPECT_NEAR(Colors::orange(palette).hueF(), Colors::orangeHue().hueF(), 0.02);
        EXPECT_NEAR(Colors::green(palette).hueF(), Colors::greenHue().hueF(), 0.02);
        EXPECT_NEAR(Colors::red(palette).hueF(), Colors::redHue().hueF(), 0.02);
    }
}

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
    // Fainter than secondary text, but never below what reads.
    EXPECT_GT(
        ColorContrast::ratio(toHex(Colors::secondaryLabel(palette)), toHex(Colors::tertiaryLabel(palette))),
        1.0);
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

// Whether the font draws its narrowest and widest letters equally wide, as the user sees a
// mono-spaced font, whatever fontconfig's flag says of it.
bool evenlySpaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

// Above the platform's small font the styles keep their steps below the body; a small body's
// captions stop at that font, whether the body is sized in points or in pixels.
TEST(DesignFonts, StylesAreRelativeToTheBodyFontAndNeverBelowThePlatformsSmallFont) {
    testing::OffscreenApplication application;
    const double floor = ui::DesignFonts::smallestReadable().pointSizeF();
    ASSERT_GT(floor, 0);
    QFont body;
    body.setPointSizeF(floor + 6);
    EXPECT_EQ(ui::DesignFonts::headline(body).pointSizeF(), floor + 6);
    EXPECT_EQ(ui::DesignFonts::headline(body).weight(), QFont::DemiBold);
    EXPECT_EQ(ui::DesignFonts::subheadline(body).pointSizeF(), floor + 4);
    EXPECT_EQ(ui::DesignFonts::caption2Semibold(body).pointSizeF(), floor + 3);
    EXPECT_EQ(ui::DesignFonts::caption2Semibold(body).weight(), QFont::DemiBold);
    EXPECT_EQ(ui::DesignFonts::caption2Monospaced(body).pointSizeF(), floor + 3);
    EXPECT_TRUE(evenlySpaced(ui::DesignFonts::caption2Monospaced(body)))
        << QFontInfo(ui::DesignFonts::caption2Monospaced(body)).family().toStdString();

    const int smallest = QFontInfo(ui::DesignFonts::smallestReadable()).pixelSize();
    QFont points;
    points.setPointSizeF(floor + 1);
    QFont pixels;
    pixels.setPixelSize(smallest + 1);
    for (const QFont& small : {points, pixels}) {
        for (const QFont& style :
             {ui::DesignFonts::caption2(small), ui::DesignFonts::caption2Semibold(small),
              ui::DesignFonts::subheadline(small), ui::DesignFonts::caption2Monospaced(small)})
            EXPECT_GE(QFontInfo(style).pixelSize(), smallest) << style.toString().toStdString();
    }
    // A body smaller still: its captions are as large as the body, never larger.
    QFont tinyPoints;
    tinyPoints.setPointSizeF(std::max(1.0, floor - 4));
    QFont tinyPixels;
    tinyPixels.setPixelSize(2);
    for (const QFont& tiny : {tinyPoints, tinyPixels})
        EXPECT_EQ(QFontInfo(ui::DesignFonts::caption2(tiny)).pixelSize(), QFontInfo(tiny).pixelSize());
}

// A preferred font that is not mono-spaced (what a machine's "monospace" may resolve to) gives way
// to a family that is, at the preferred size; a mono-spaced one is kept as it is.
TEST(DesignFonts, AProportionalFontGivesWayToAMonoSpacedFamilyOfTheSameSize) {
    testing::OffscreenApplication application;
    QFont proportional(QStringLiteral("sans-serif"));
    proportional.setStyleHint(QFont::SansSerif);
    proportional.setPointSizeF(11);
    ASSERT_FALSE(evenlySpaced(proportional)) << QFontInfo(proportional).family().toStdString();

    const QFont chosen = ui::DesignFonts::monospaced(proportional);
    EXPECT_TRUE(evenlySpaced(chosen)) << QFontInfo(chosen).family().toStdString();
    EXPECT_EQ(chosen.pointSizeF(), 11);
    EXPECT_EQ(ui::DesignFonts::monospaced(chosen), chosen);
    EXPECT_TRUE(evenlySpaced(ui::DesignFonts::monospaced()));
}

} // namespace
} // namespace corvane::designColorsTests
