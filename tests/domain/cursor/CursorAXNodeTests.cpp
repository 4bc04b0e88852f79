/*
 * Checks the window-tree node and the values that surround a pending desktop command. Tree cases
 * are parsed by axTree and read twice, once from the node and once through CursorAXIndex, and both
 * answers must be equal. The remaining tests cover the command's JSON form, equality and hash, the
 * short digest of its text, and the outcome of registering it.
 */
#include "domain/cursor/CursorAXIndex.hpp"
#include "domain/cursor/CursorAXNode.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopRegistration.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/json/Codec.hpp"
#include "tests/domain/cursor/CursorAXFixture.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::cursorAXNodeTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using testing::axTree;

struct VisibleTextCase {
    std::string name;
    std::string tree;
    std::string text;
    // GoogleTest would otherwise print the parameter as raw bytes, since the struct has no other
    // printer.
    friend void PrintTo(const VisibleTextCase& c, std::ostream* out) { *out << c.name; }
};

class VisibleText : public ::testing::TestWithParam<VisibleTextCase> {};

TEST_P(VisibleText, RunsTogetherWhatStaticTextsAndButtonsShow) {
    const CursorAXNode tree = axTree(GetParam().tree);
    EXPECT_EQ(tree.text(), GetParam().text);
    // The scan index agrees for every node of the tree, not only the root.
    const CursorAXIndex index(tree);
    // Positions run over the whole scan, so nodes below a static text are compared too, although
    // the root's text leaves them out.
    for (CursorAXIndex::Position position = 0; position < index.size(); ++position) {
        const CursorAXNode& node = index.node(position);
        EXPECT_EQ(index.text(position), node.text()) << "handle " << node.handle;
        // The index is held to what the matcher itself makes of the node's joined text, so a
        // lookup by normalized text and a direct comparison cannot disagree.
        EXPECT_EQ(index.normalizedText(position), CursorDesktopApprovalMatcher::normalized(node.text()));
    }
}

// The table fixes what each role shows. A static text shows its value before its other names and
// never its children; a button shows its title and then its children; a group shows only its
// children, with nothing between them. In the last case the root reads "a", then "f" and "g",
// giving "afg", while the group hidden under "a" has the text "b cd" of its own, without the "e"
// below "d".
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleText,
    ::testing::Values(
        VisibleTextCase{"StaticTextPrefersValue",
                        R"({"role": "AXStaticText", "value": "v", "title": "t", "label": "l"})", "v"},
        VisibleTextCase{"StaticTextFallsBackToLabel", R"({"role": "AXStaticText", "label": "l"})", "l"},
        VisibleTextCase{"StaticTextIgnoresItsChildren",
                        R"({"role": "AXStaticText", "children": [{"static": "hidden"}]})", ""},
        VisibleTextCase{"ButtonTitleThenChildren", R"({"button": "Run", "children": [{"static": "⏎"}]})",
                        "Run⏎"},
        VisibleTextCase{"ButtonWithoutNamesShowsChildren",
                        R"({"role": "AXButton", "children": [{"static": "Run"}, {"static": " now"}]})",
                        "Run now"},
        VisibleTextCase{"GroupJoinsWithoutSeparator", R"({"role": "AXGroup", "children": [{"static": "$ ls"},
                          {"button": "Run"}]})",
                        "$ lsRun"},
        VisibleTextCase{"GroupOwnTitleIsNotShown", R"({"title": "ignored", "children": [{"static": "a"}]})",
                        "a"},
        // A static text's children belong to no ancestor's text, yet have texts of their own.
        VisibleTextCase{"NestedUnderStaticText", R"({"role": "AXGroup", "children": [
                          {"static": "a", "children": [{"role": "AXGroup", "children": [{"static": "b c"},
                            {"static": "d", "children": [{"static": "e"}]}]}]},
                          {"button": "f", "children": [{"static": "g"}]}]})",
                        "afg"}));

TEST(CursorAXNode, AllCollectsInDepthFirstPreOrderAndAlwaysDescends) {
    const CursorAXNode tree = axTree(R"({"role": "AXGroup", "classes": ["hit"], "children": [
        {"role": "AXGroup", "children": [{"static": "x", "classes": ["hit"]}]},
        {"static": "y", "classes": ["hit"]}]})");
    // The result holds pointers to nodes and not copies, so the tree has to stay alive and
    // unchanged while they are used.
    const auto hits = tree.all([](const CursorAXNode& node) { return node.hasClass("hit"); });
    std::vector<std::int64_t> handles;
    for (const CursorAXNode* node : hits)
        handles.push_back(node->handle);
    // The root is 0, the inner group 1, "x" 2 and "y" 3. Getting 0, 2, 3 shows that a match at the
    // root does not end the search below it, and that the unmatched group does not hide its child.
    EXPECT_EQ(handles, (std::vector<std::int64_t>{0, 2, 3}));
    EXPECT_TRUE(tree.all([](const CursorAXNode&) { return false; }).empty());
    EXPECT_FALSE(tree.hasClass("hi")) << "classes compare as whole names";
}

// The tests that use this compare commands that share it, so its values never account for a
// difference.
const AgentTargetIdentity identity{AgentProvider::cursor,
                                   AgentExecutionSurface::desktop,
                                   "acct",
                                   "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                   501,
                                   "/w",
                                   "/r",
                                   "/x"};

TEST(CursorPendingDesktopCommand, JsonFormAndDerivedValues) {
    // Written with the encoder's own member order and spelling, because the text is compared byte
    // for byte after a round trip. That includes the request ID, which is written back in upper
    // case.
    const std::string stored =
        R"({"requestID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","identity":{"provider":"cursor",)"
        R"("surface":"desktop","accountID":"acct","conversationID":)"
        R"("6f9619ff-8b86-d011-b42d-00c04fc964ff","owner":501,"workspace":"/w",)"
        R"("dataRoot":"/r","executable":"/x"},"generationID":"g","command":"ls -la",)"
        R"("cwd":"/w","cursorVersion":"3.30.8","receivedAt":12.5})";
    CursorPendingDesktopCommand command = decodeText<CursorPendingDesktopCommand>(stored);
    // The stored text has no "kind", and such a command counts as a shell request.
    EXPECT_EQ(command.requestKind(), CursorDesktopRequestKind::shell);
    EXPECT_EQ(command.commandDigest(), CursorDesktopApprovalMatcher::digest("ls -la"));
    EXPECT_EQ(encodeText(command), stored) << "absent kind and tool use stay absent";

    command.kind = CursorDesktopRequestKind::edit;
    command.toolUseID = "tool-1";
    const std::string edit = encodeText(command);
    EXPECT_NE(edit.find(R"("toolUseID":"tool-1")"), std::string::npos);
    // kind is written last, after receivedAt, so setting it does not push any other member out of
    // its place.
    EXPECT_TRUE(edit.ends_with(R"("receivedAt":12.5,"kind":"edit"})"));
    EXPECT_EQ(decodeText<CursorPendingDesktopCommand>(edit), command);

    std::string capitalised = edit;
    // The quotes are part of the search, so 6 is the four letters plus two quotes. Kind names are
    // matched with their case, and "Edit" is refused instead of being read as edit.
    capitalised.replace(capitalised.find("\"edit\""), 6, "\"Edit\"");
    EXPECT_THROW(decodeText<CursorPendingDesktopCommand>(capitalised), DecodingError);
    // A request ID alone does not make a command: decoding throws instead of filling the gaps with
    // defaults.
    EXPECT_THROW(
        decodeText<CursorPendingDesktopCommand>(R"({"requestID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"})"),
        DecodingError);
}

TEST(CursorPendingDesktopCommand, HashFollowsEveryField) {
    const CursorPendingDesktopCommand command{*Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
                                              identity,
                                              "g",
                                              std::nullopt,
                                              "ls",
                                              "/w",
                                              "3.30.8",
                                              Date{1}};
    CursorPendingDesktopCommand edit = command;
    edit.kind = CursorDesktopRequestKind::edit;
    EXPECT_EQ(std::hash<CursorPendingDesktopCommand>{}(command),
              std::hash<CursorPendingDesktopCommand>{}(command));
    EXPECT_NE(command, edit);
    // Unequal values may share a hash in general; this holds for one fixed pair that differs in
    // kind alone, absent in one and edit in the other.
    EXPECT_NE(std::hash<CursorPendingDesktopCommand>{}(command),
              std::hash<CursorPendingDesktopCommand>{}(edit));
}

// Eight bytes make sixteen hex digits, so "abc" gives the first sixteen digits of its full
// SHA-256. The command is hashed as it stands, without trimming, which is why the trailing space
// in "ls " changes the result.
TEST(CommandDigest, IsTheFirstEightBytesOfSha256) {
    EXPECT_EQ(CursorDesktopApprovalMatcher::digest("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(CursorDesktopApprovalMatcher::digest(""), "e3b0c44298fc1c14");
    EXPECT_NE(CursorDesktopApprovalMatcher::digest("ls"), CursorDesktopApprovalMatcher::digest("ls "));
}

TEST(CursorDesktopRegistration, CasesCompareByPayload) {
    using cursorDesktopRegistration::Refused;
    using cursorDesktopRegistration::Registered;
    const CursorPendingDesktopCommand command{Uuid{}, identity, "g",      std::nullopt,
                                              "ls",   "/w",     "3.30.8", Date{1}};
    EXPECT_EQ(CursorDesktopRegistration{Refused{"manual"}}, CursorDesktopRegistration{Refused{"manual"}});
    // Two refusals are equal only if their reasons are, so code that compares outcomes also
    // depends on the wording of the reason.
    EXPECT_NE(CursorDesktopRegistration{Refused{"manual"}}, CursorDesktopRegistration{Refused{"other"}});
    EXPECT_NE(CursorDesktopRegistration{Registered{command}}, CursorDesktopRegistration{Refused{"manual"}});
}

} // namespace
} // namespace corvane::cursorAXNodeTests
