#include "app/ui/kit/ControlContrastStyle.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/StatusBadge.hpp"
#include "kit/ColorContrast.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/kit/KitTestSupport.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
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

using testing::darkPalette;

// The light palette the desktop gives by default (window #EFEFEF, lists and cards white).
QPalette lightPalette() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return fusion->standardPalette();
}

// An unchecked box drawn by the application's style on the background, as the pixels show it:
// its outline stands out at 3:1 from the background around it and from its own face, in the
// light palette and in dark ones (where the platform style's outline is nearly the window's
// colour), with and without the keyboard focus.
TEST(ControlContrastStyle, AnUncheckedBoxStandsOutFromWhatSurroundsItInLightAndDarkPalettes) {
    testing::OffscreenApplication application;
    ui::ControlContrastStyle style;
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"light", lightPalette()},
                    {"dark", darkPalette()},
                    {"dark desktop", darkPalette(QColor(0x32, 0x32, 0x32), QColor(0x24, 0x24, 0x24))}};
    for (const auto& [name, palette] : palettes) {
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base}) {
            for (const bool focused : {false, true}) {
                SCOPED_TRACE(std::string(name) + (ground == QPalette::Window ? " window" : " card") +
                             (focused ? " focused" : ""));
                QImage image(40, 40, QImage::Format_ARGB32);
                image.fill(palette.color(ground));
                QStyleOptionButton option;
                option.palette = palette;
                option.rect = QRect(10, 10, 14, 14);
                option.state = QStyle::State_Enabled | QStyle::State_Off;
                if (focused)
                    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
                {
                    QPainter painter(&image);
                    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
                }
                const int middle = option.rect.center().y();
                const QColor edge = image.pixelColor(option.rect.left(), middle);
                const QColor around = image.pixelColor(option.rect.left() - 3, middle);
                const QColor face = image.pixelColor(option.rect.center().x(), middle);
                EXPECT_EQ(around, palette.color(ground));
                EXPECT_GE(contrast(edge, around), ui::ControlContrastStyle::minimumContrast)
                    << edge.name().toStdString() << " on " << around.name().toStdString();
                EXPECT_GE(contrast(edge, face), ui::ControlContrastStyle::minimumContrast)
                    << edge.name().toStdString() << " around " << face.name().toStdString();
                // The edge is drawn the same all round: the bottom and the right as the left.
                EXPECT_EQ(image.pixelColor(option.rect.right(), middle), edge);
                EXPECT_EQ(image.pixelColor(option.rect.center().x(), option.rect.bottom()), edge);
            }
        }
    }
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
