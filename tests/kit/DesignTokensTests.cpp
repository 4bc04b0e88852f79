#include "kit/DesignTokens.hpp"
#include "kit/HexColor.hpp"

#include <gtest/gtest.h>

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
    for (const auto& token : tokens)
        EXPECT_EQ(token.value, token.expected) << token.name;
}

TEST(HexColor, ReadsSixCharactersAfterTheNumberSignsAndGivesBlackOtherwise) {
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

} // namespace
} // namespace corvane::designTokensTests
