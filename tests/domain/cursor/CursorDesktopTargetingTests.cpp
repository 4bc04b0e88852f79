/*
 * Checks how the selected chat is identified from the attributes of a window control, and when
 * that reading confirms an expected chat. Conversation ids are UUIDs normalised to lower case, so
 * readings that differ only in case agree. Anything ambiguous, malformed or unselected yields no
 * id instead of a guess. The confirmation then demands exactly one reading, equal to the expected
 * id.
 */
#include "domain/cursor/CursorDesktopTargeting.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace corvane::cursorDesktopTargetingTests {
namespace {

using Targeting = CursorDesktopTargeting;
using Text = std::optional<std::string>;

// The first two are the same UUID in different case, for testing normalisation; the third is a
// different one, for testing disagreement.
constexpr std::string_view lower = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr std::string_view upper = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr std::string_view other = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

TEST(CursorDesktopTargeting, ControlLabelAndConversationID) {
    // The first text wins unless it is missing or only whitespace. The winner is returned
    // untrimmed, the second is returned even when blank, and with neither the result is an empty
    // string.
    EXPECT_EQ(Targeting::controlLabel("  \n", "Send"), "Send");
    EXPECT_EQ(Targeting::controlLabel(" Send ", "x"), " Send ");
    EXPECT_EQ(Targeting::controlLabel(std::nullopt, " "), " ");
    EXPECT_EQ(Targeting::controlLabel(std::nullopt, std::nullopt), "");

    EXPECT_EQ(Targeting::conversationID(std::string(upper)), std::string(lower));
    EXPECT_EQ(Targeting::conversationID("chat-1"), std::nullopt);
    EXPECT_EQ(Targeting::conversationID(std::nullopt), std::nullopt);
}

struct SelectionCase {
    std::string name;
    Text role;
    bool selected;
    Text identifier;
    Text domIdentifier;
    Text version;
    Text conversation;
    // GoogleTest finds this through the argument's type and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }
};

class SelectedConversation : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedConversation, ReadsOnlyWhatIsCertain) {
    const SelectionCase& c = GetParam();
    EXPECT_EQ(Targeting::selectedConversationID(c.role, c.selected, c.identifier, c.domIdentifier, c.version),
              c.conversation);
}

// The id embedded in a longer DOM identifier, so that it has to be searched for and cannot simply
// be parsed whole.
const std::string inside = "composer-tab-" + std::string(lower);
const Text known = "3.30.8";
const Text found = std::string(lower);

// The DOM identifier counts only for the versions 3.29.9 and 3.30.8; for "9.9.9" or no version it
// is ignored. It can veto a valid identifier, but cannot replace a malformed one, and alone it
// serves a radio button but not a row. A hex digit touching the UUID spoils the match. The search
// limit is 512 characters: 476 dashes plus the 36 of the UUID are still searched, 477 dashes make
// 513 and give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedConversation,
    ::testing::Values(
        SelectionCase{"Unselected", "AXTab", false, std::string(lower), std::nullopt, known, std::nullopt},
        SelectionCase{"NotSelectable", "AXButton", true, std::string(lower), std::nullopt, known,
                      std::nullopt},
        SelectionCase{"IdentifierAlone", "AXRow", true, std::string(upper), std::nullopt, std::nullopt,
                      found},
        SelectionCase{"IdentifierNotAUuid", "AXTab", true, "chat", inside, known, std::nullopt},
        SelectionCase{"BothAgreeInAnyCase", "AXTab", true, std::string(upper), inside, known, found},
        SelectionCase{"DomDisagrees", "AXTab", true, std::string(lower), "tab-" + std::string(other), known,
                      std::nullopt},
        SelectionCase{"DomHoldsTwo", "AXTab", true, std::string(lower), inside + "-" + std::string(other),
                      known, std::nullopt},
        SelectionCase{"UnknownVersionIgnoresDom", "AXTab", true, std::string(lower),
                      "tab-" + std::string(other), "9.9.9", found},
        SelectionCase{"RadioButtonByDom", "AXRadioButton", true, std::nullopt, inside, "3.29.9", found},
        SelectionCase{"RadioButtonUnknownVersion", "AXRadioButton", true, std::nullopt, inside, std::nullopt,
                      std::nullopt},
        SelectionCase{"RowByDomOnly", "AXRow", true, std::nullopt, inside, known, std::nullopt},
        SelectionCase{"HexDigitBefore", "AXRadioButton", true, std::nullopt, "a" + std::string(lower), known,
                      std::nullopt},
        SelectionCase{"HexDigitAfter", "AXRadioButton", true, std::nullopt, std::string(lower) + "0", known,
                      std::nullopt},
        SelectionCase{"LongestSearched", "AXRadioButton", true, std::nullopt,
                      std::string(512 - lower.size(), '-') + std::string(lower), known, found},
        SelectionCase{"TooLongToSearch", "AXRadioButton", true, std::nullopt,
                      std::string(513 - lower.size(), '-') + std::string(lower), known, std::nullopt}));

TEST(CursorDesktopTargeting, ConfirmsOnlyOneMatchingSelection) {
    EXPECT_TRUE(Targeting::confirms(lower, {std::string(upper)}));
    // Two readings are refused even when both name the expected chat.
    EXPECT_FALSE(Targeting::confirms(lower, {std::string(lower), std::string(lower)}));
    EXPECT_FALSE(Targeting::confirms(lower, {std::nullopt}));
    EXPECT_FALSE(Targeting::confirms(lower, {"chat"}));
    EXPECT_FALSE(Targeting::confirms(lower, {}));
    // Equal texts are not enough: the expected id has to be a UUID as well.
    EXPECT_FALSE(Targeting::confirms("chat", {"chat"}));
    EXPECT_FALSE(Targeting::confirms(lower, {std::string(other)}));
}

} // namespace
} // namespace corvane::cursorDesktopTargetingTests
