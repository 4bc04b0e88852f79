// Every symbol the interface names, as the windows draw it.
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/TestIconTheme.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <vector>

namespace corvane::systemSymbolTests {
namespace {

// The neutral ring that a symbol without a drawing would show.
QImage ring(int size, const QColor& color) {
    // The background is transparent because the comparisons below look only at alpha, so just the
    // stroked ring counts as ink.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path is laid out on a 24-unit grid and scaled with the picture: at 16 pixels the radius
    // of 9 becomes 6 and the stroke of 2 about 1.33.
    painter.scale(size / 24.0, size / 24.0);
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 9, 9);
    painter.strokePath(path, QPen(color, 2));
    return image;
}

QImage render(SymbolName name, int size, const QColor& color) {
    // The result gets the same pixel format as the ring, so that whole pictures can be compared
    // with QImage's own equality as well as pixel by pixel.
    return ui::systemSymbol(name, size, color).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Pixels that one picture covers clearly more than the other.
int differingPixels(const QImage& one, const QImage& other) {
    // Colour is ignored, and a pixel counts only when the alphas are more than 96 apart: 200
    // against 104 does not count, 200 against 103 does. The bounds come from the first picture, so
    // both must have the same size.
    int count = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            count += std::abs(qAlpha(one.pixel(x, y)) - qAlpha(other.pixel(x, y))) > 96;
    return count;
}

TEST(SystemSymbol, EveryNameHasADrawingOfItsOwnAtSixteenAndTwentyFourPixelsInLightAndDarkPalettes) {
    testing::OffscreenApplication application;
    // Nothing is added to this theme, so the pictures below are the built-in drawings and not
    // icons of the desktop.
    const testing::TestIconTheme noIcons;
    struct Palette {
        const char* name;
        QColor text;
        QColor background;
    };
    const Palette palettes[] = {{"light", QColor(29, 29, 31), QColor(246, 246, 246)},
                                {"dark", QColor(235, 235, 245), QColor(40, 40, 42)}};
    const auto names = SymbolName::all();
    for (const Palette& palette : palettes) {
        for (const int size : {16, 24}) {
            SCOPED_TRACE(std::string(palette.name) + " at " + std::to_string(size) + " px");
            // Pictures are stored in the order of the names, so one index finds both in the pair
            // loop and on the sheet.
            std::vector<QImage> pictures;
            for (const SymbolName name : names) {
                pictures.push_back(render(name, size, palette.text));
                const auto [covered, inColour] = testing::inkOf(pictures.back(), palette.text);
                // At least a sixteenth of the square must be covered: 16 pixels at size 16, 36 at
                // size 24.
                EXPECT_GE(covered, size * size / 16) << name.text() << " is barely drawn";
                EXPECT_TRUE(inColour) << name.text() << " is not drawn in the palette's colour";
                // The least difference grows with the size, from 8 pixels at 16 to 12 at 24.
                EXPECT_GE(differingPixels(pictures.back(), ring(size, palette.text)), size / 2)
                    << name.text() << " looks like the neutral ring";
            }
            // Apart at a glance: several pixels of each pair differ clearly.
            for (std::size_t one = 0; one < names.size(); ++one)
                for (std::size_t other = one + 1; other < names.size(); ++other)
                    EXPECT_GE(differingPixels(pictures[one], pictures[other]), size / 2)
                        << names[one].text() << " and " << names[other].text() << " look alike";

            // A sheet of every symbol on the palette's background, for review.
            const int cell = size + 8;
            QPixmap sheet(cell * static_cast<int>(names.size()), cell);
            sheet.fill(palette.background);
            QPainter painter(&sheet);
            for (std::size_t index = 0; index < pictures.size(); ++index)
                painter.drawImage(static_cast<int>(index) * cell + 4, 4, pictures[index]);
            // Painting has to end before the pixmap is handed on to be saved.
            painter.end();
            testing::saveImage(sheet,
                               "system-symbols-" + std::string(palette.name) + "-" + std::to_string(size));
        }
    }
}

TEST(SystemSymbol, TheDesktopsIconOfTheSameMeaningComesFirstAndTheDrawingStandsInForAMissingOne) {
    testing::OffscreenApplication application;
    testing::TestIconTheme theme;
    const QColor text(29, 29, 31);
    // Both references are drawn while the theme is still empty.
    const QImage drawnHouse = render("house", 24, text);
    const QImage drawnBack = render("chevron.left", 24, text);

    const QColor themeColour(200, 30, 30);
    theme.add("go-home", themeColour);
    const QImage house = render("house", 24, text);
    EXPECT_EQ(house.pixelColor(12, 12).rgb(), themeColour.rgb());
    // Name, size and colour are those of the first rendering, so a picture kept from before the
    // theme changed would fail here.
    EXPECT_NE(house, drawnHouse);
    // The theme has no "go-previous": the drawing.
    EXPECT_EQ(render("chevron.left", 24, text), drawnBack);
}

TEST(SystemSymbol, FilledSymbolsTakeTheColourAskedForWithTheirMarksCutOut) {
    testing::OffscreenApplication application;
    const QColor orange = ui::DesignColors::orangeHue();
    const QImage triangle = ui::systemSymbol("exclamationmark.triangle", 48, orange).toImage();
    EXPECT_EQ(triangle.size(), QSize(48, 48));
    // The comparison includes alpha, so this pixel must be fully opaque and not a blended edge.
    EXPECT_EQ(triangle.pixelColor(24, 40), orange);    // the triangle's body
    EXPECT_EQ(triangle.pixelColor(24, 26).alpha(), 0); // the mark is cut out
    EXPECT_EQ(triangle.pixelColor(2, 2).alpha(), 0);   // outside it
}

} // namespace
} // namespace corvane::systemSymbolTests
