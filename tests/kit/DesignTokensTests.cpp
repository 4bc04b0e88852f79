/*
 * Pins the design tokens to fixed numbers, then checks how colour text is parsed and how contrast
 * is computed. The contrast tests build their colours with rgb(), which scales channels of 0 to
 * 255 down to the 0 to 1 that HexColor holds. For a shade that was darkened, the last test works
 * backwards from the result: it recovers how far the shade moved from the hue and shows that a
 * slightly smaller move would not read on some background.
 */
#include "kit/ColorContrast.hpp"
#include "kit/DesignTokens.hpp"
#include "kit/HexColor.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace corvane::designTokensTests {
namespace {

namespace Tokens = DesignTokens;

TEST(DesignTokens, HoldTheKitsNumbers) {
    const struct {
        const char* name;
        double value;
        double expected;
    } tokens[] = {
        {"Layout.readableContentMaxWidth", Tokens::Layout::readableContentMaxWidth, 720},
        {"Layout.workspaceMaxWidth", Tokens::Layout::workspaceMaxWidth, 1200},
        {"Layout.compactMargin", Tokens::Layout::compactMargin, 16},
        {"Layout.regularMargin", Tokens::Layout::regularMargin, 24},
        {"Layout.cardMinWidth", Tokens::Layout::cardMinWidth, 300},
        {"Layout.cardMaxWidth", Tokens::Layout::cardMaxWidth, 520},
        {"Spacing.xSmall", Tokens::Spacing::xSmall, 4},
        {"Spacing.small", Tokens::Spacing::small, 8},
        {"Spacing.medium", Tokens::Spacing::medium, 12},
        {"Spacing.large", Tokens::Spacing::large, 20},
        {"Spacing.xLarge", Tokens::Spacing::xLarge, 32},
        {"Radius.small", Tokens::Radius::small, 6},
        {"Radius.medium", Tokens::Radius::medium, 12},
        {"Radius.large", Tokens::Radius::large, 18},
        {"Motion.standard", Tokens::Motion::standard, 0.25},
        {"Motion.quick", Tokens::Motion::quick, 0.15},
        {"HitTarget.minimum", Tokens::HitTarget::minimum, 44},
    };
    // The comparison is exact even for 0.15, which has no exact binary form: both sides must round
    // to the same double, so a token held as a float would fail here.
    for (const auto& token : tokens)
        EXPECT_EQ(token.value, token.expected) << token.name;
}

TEST(HexColor, ReadsSixCharactersAfterTheNumberSignsAndGivesBlackOtherwise) {
    // The expected channels are the bytes of the number that was read: 0x12345 splits into 0x01,
    // 0x23 and 0x45, hence 1, 35 and 69. The length is judged after the number signs are gone, and
    // a length other than six gives black, so 1E90FF00 is not cut down to its first six digits.
    const struct {
        const char* text;
        int red;
        int green;
        int blue;
    } cases[] = {
        {"1E90FF", 30, 144, 255},
        {"#1E90FF", 30, 144, 255},
        {"1e90ff", 30, 144, 255},
        {"#1E#90FF", 30, 144, 255},   // every number sign goes
        {"12345G", 1, 35, 69},        // the scan stops at G and reads 0x12345
        {"G12345", 0, 0, 0},          // no leading digits read as 0
        {"0x1234", 0, 0x12, 0x34},    // a scanner's "0x" prefix
        {" 1E90F", 0x01, 0xE9, 0x0F}, // leading white space is skipped but counts as a character
        {"FFF", 0, 0, 0},
        {"", 0, 0, 0},
        {"1E90FF00", 0, 0, 0},
        {"12345\xC3\xA9", 1, 35, 69}, // six characters, though seven bytes
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(HexColor::parse(testCase.text),
                  (HexColor{testCase.red / 255.0, testCase.green / 255.0, testCase.blue / 255.0, 1}));
    }
}

// The opacity is passed on unscaled, so callers give it as 0 to 1, unlike the channels.
HexColor rgb(int red, int green, int blue, double opacity = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, opacity};
}

TEST(ColorContrast, RatiosAreTheLuminanceRatiosOfTheColoursDrawn) {
    // White has luminance 1 and black 0, so their ratio is (1 + 0.05) / (0 + 0.05) = 21, the
    // highest there is. The lighter colour goes on top whichever argument it is, so no ratio falls
    // below 1.
    const struct {
        const char* name;
        HexColor first;
        HexColor second;
        double ratio;
    } cases[] = {
        {"black on white", rgb(0, 0, 0), rgb(255, 255, 255), 21},
        {"either way round", rgb(255, 255, 255), rgb(0, 0, 0), 21},
        {"a colour on itself", rgb(255, 149, 0), rgb(255, 149, 0), 1},
        {"orange on a light window", rgb(255, 149, 0), rgb(239, 239, 239), 1.9},
        {"green on its badge's fill", rgb(52, 199, 89), rgb(216, 234, 221), 1.8},
    };
    // The expected ratios carry at most one decimal, so the tolerance is half of that last place.
    for (const auto& c : cases)
        EXPECT_NEAR(ColorContrast::ratio(c.first, c.second), c.ratio, 0.05) << c.name;
    // Black at half its opacity over white is a middle grey.
    EXPECT_EQ(ColorContrast::over(rgb(0, 0, 0, 0.5), rgb(255, 255, 255)), (HexColor{0.5, 0.5, 0.5, 1}));
}

TEST(ColorContrast, AReadableShadeReachesTheMinimumOnEveryBackgroundAndKeepsWhatAlreadyReads) {
    const HexColor orange = rgb(255, 149, 0);
    const struct {
        const char* name;
        std::vector<HexColor> backgrounds;
        bool darker;
    } cases[] = {
        {"a light window and a white card", {rgb(239, 239, 239), rgb(255, 255, 255)}, true},
        {"a dark window and a darker card", {rgb(53, 53, 53), rgb(42, 42, 42)}, false},
        {"a green badge's fill", {rgb(216, 234, 221)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HexColor shade = ColorContrast::readableShade(orange, c.backgrounds);
        // The shade has to read on each background by itself; an average over them would hide one
        // that fails.
        for (const HexColor& background : c.backgrounds)
            EXPECT_GE(ColorContrast::ratio(shade, background), ColorContrast::smallTextMinimum);
        EXPECT_EQ(ColorContrast::relativeLuminance(shade) < ColorContrast::relativeLuminance(orange),
                  c.darker);
        // The nearest such shade: one step back toward the hue no longer reads everywhere.
        const HexColor target = c.darker ? rgb(0, 0, 0) : rgb(255, 255, 255);
        // Inverts the blend on the red channel alone. Toward black, with orange's red at 1, the
        // share is 1 - shade.red: a red of 0.75 means a quarter of the way.
        const double share = (shade.red - orange.red) / (target.red - orange.red);
        if (share > 0) {
            const double back = share - 1.0 / 256;
            const HexColor nearer{orange.red + (target.red - orange.red) * back,
                                  orange.green + (target.green - orange.green) * back,
                                  orange.blue + (target.blue - orange.blue) * back, 1};
            // Starts at the highest possible ratio, so the first background's ratio takes over.
            // The lowest one decides, because a single background on which the nearer shade fails
            // is enough to justify the extra step.
            double worst = 21;
            for (const HexColor& background : c.backgrounds)
                worst = std::min(worst, ColorContrast::ratio(nearer, background));
            EXPECT_LT(worst, ColorContrast::smallTextMinimum);
        }
    }
    // Black on white already reads: it stays black.
    EXPECT_EQ(ColorContrast::readableShade(rgb(0, 0, 0), std::vector{rgb(255, 255, 255)}), rgb(0, 0, 0));
}

} // namespace
} // namespace corvane::designTokensTests
