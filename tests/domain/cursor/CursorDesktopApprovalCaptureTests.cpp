/*
 * Checks what a capture keeps of one look at Cursor's windows: the request it is about, the
 * matcher's answer turned into a result text, the class names found, and the cards reduced to
 * bounded nodes. Most tests go through the local helper, which fixes the date, version and
 * selection, so that a test varies only the request, windows, answer, elapsed time or id source.
 * Button names survive with the command masked, while other text leaves only its length and
 * whether it equals the command. The last test pins the JSON of the approval record and of the
 * qualification, which refers to a capture by its id.
 */
#include "domain/cursor/CursorDesktopApprovalCapture.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/cursor/CursorDesktopApprovalQualification.hpp"
#include "domain/cursor/CursorDesktopApprovalRecord.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/NumberText.hpp"
#include "tests/domain/cursor/CursorAXFixture.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::cursorDesktopApprovalCaptureTests {
namespace {

using Capture = CursorDesktopApprovalCapture;
using testing::axTree;
namespace match = cursorDesktopApprovalMatch;

// The selection is a quoted JSON string in upper case, so a capture has to unquote it and ignore
// case before it can agree with the request's conversation.
const std::optional<std::string> selected = "\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"";

// Builds a pending request around the given text; for an edit request that text is the file's
// path. Two calls that leave the id out describe the same request, so a test that needs a
// different request must pass its own id.
CursorPendingDesktopCommand command(std::string text,
                                    std::optional<CursorDesktopRequestKind> kind = std::nullopt,
                                    std::string_view requestID = "1b4e28ba-2fa1-11d2-883f-0016d3cca427") {
    // The JSON carries only the id and the text. The kind is set on the result afterwards, so that
    // an absent kind stays absent.
    const json::Json request{{"requestID", std::string(requestID)}, {"command", std::move(text)}};
    CursorPendingDesktopCommand pending = testing::pendingCommand(request);
    pending.kind = kind;
    return pending;
}

// A capture whose id is the first of a fresh sequence, 00000000-0000-4000-8000-000000000001, or
// the next one of `ids` when given.
Capture capture(const std::optional<CursorPendingDesktopCommand>& about,
                const std::vector<CursorAXNode>& windows,
                const CursorDesktopApprovalMatch& answer = match::None{}, double elapsed = 0,
                IdSource&& ids = testing::SequentialIdSource()) {
    // The source arrives as an rvalue reference so that the default argument can be a temporary.
    // It lives until the end of the caller's full expression, and each call without a source
    // therefore starts the sequence again.
    return Capture::make(Date{700000000}, "3.30.8", about, selected, windows, true, 12, elapsed, answer, ids);
}

// The reduced node of the card's first child: the button or text under test.
Capture::Node firstChild(const Capture& captured) {
    // The checked access makes a capture without cards or children fail the test with an exception
    // instead of reading past the end.
    return captured.cards.at(0).children.at(0);
}

// A window that is one card around the child: a pending shell card for shell captures and an
// edit card's surrounding for edit captures.
CursorAXNode card(const std::string& child) {
    // The child is spliced in as it is, so it must be one complete JSON object. One group carries
    // the classes of both kinds of card, so the same helper serves shell and edit captures.
    return axTree(R"({"role": "AXGroup", "classes": ["ui-shell-tool-call", "ui-shell-tool-call--pending",
                      "ui-edit-tool-call"], "children": [)" +
                  child + "]}");
}

// Runs the real matcher and the capture over one window, so the expected file covers both
// together.
TEST(CursorDesktopApprovalCapture, GoldenEditCapture) {
    const std::vector<CursorAXNode> windows{
        axTree(testing::fixtureText("cursor/capture/edit-prompt-window.json"))};
    const CursorPendingDesktopCommand edit = command("/Users/a/x.txt", CursorDesktopRequestKind::edit);
    const std::vector<CursorPendingDesktopCommand> pending{edit};
    const CursorDesktopApprovalMatch answer =
        CursorDesktopApprovalMatcher::match(windows, true, selected, pending);
    // Without a Ready answer the comparison below would fail on the whole text and hide that the
    // matcher was the cause.
    ASSERT_TRUE(std::holds_alternative<match::Ready>(answer));

    const Capture captured = capture(edit, windows, answer, 0.0125);
    // The comparison is on exact text, so key order, indentation and the final line feed are part
    // of the format. Decoding the same text must then give back an equal capture.
    const std::string text = json::encodeText(captured, {.prettyPrinted = true, .finalLineFeed = true});
    EXPECT_EQ(text, testing::fixtureText("cursor/capture/edit-capture.json"));
    EXPECT_EQ(json::decodeText<Capture>(text), captured);
}

// The result text depends on both the answer and the request. An Unbound reason is used as it
// stands when there is a request and gets a prefix when there is none; None is worded by the
// request's kind; Ready counts as matched only for the same request.
TEST(CursorDesktopApprovalCapture, ResultFollowsTheMatchAndTheRequest) {
    const CursorPendingDesktopCommand shell = command("ls");
    // Same command text, different id: equal text must not be enough to call the capture matched.
    const CursorPendingDesktopCommand other =
        command("ls", std::nullopt, "2c5f39cb-3ab2-42e3-994a-1127e4ddb538");
    struct Case {
        std::optional<CursorPendingDesktopCommand> about;
        CursorDesktopApprovalMatch answer;
        std::string result;
        bool matched;
    };
    for (const Case& c : std::vector<Case>{
             {shell, match::Unbound{"This Cursor command is ambiguous"}, "This Cursor command is ambiguous",
              false},
             {std::nullopt, match::Unbound{"Cursor's selected conversation is unavailable"},
              "No verified hook registration: Cursor's selected conversation is unavailable", false},
             {command("/a/x", CursorDesktopRequestKind::edit), match::None{}, "No recognized edit prompt",
              false},
             {shell, match::None{}, "No pending shell card", false},
             {std::nullopt, match::None{}, "No pending shell card", false},
             {shell, match::Ready{7, shell}, "Matched", true},
             {shell, match::Ready{7, other}, "Matched another request", false},
             {std::nullopt, match::Ready{7, other}, "Matched another request", false},
         }) {
        // The window list is empty, so the result can come only from the answer and the request.
        const Capture captured = capture(c.about, {}, c.answer);
        EXPECT_EQ(captured.result, c.result);
        EXPECT_EQ(captured.matched, c.matched) << c.result;
    }
}

TEST(CursorDesktopApprovalCapture, RequestFields) {
    // Fields that need a request are left out of the JSON altogether, while the conversation flag
    // is still written, as false.
    const std::string withoutCommand = json::encodeText(capture(std::nullopt, {}));
    EXPECT_EQ(withoutCommand.find("requestID"), std::string::npos);
    EXPECT_EQ(withoutCommand.find("\"kind\""), std::string::npos);
    EXPECT_NE(withoutCommand.find(R"("conversationMatchesSelection":false)"), std::string::npos);

    const Capture shell = capture(command("ls"), {});
    EXPECT_EQ(shell.kind, CursorDesktopRequestKind::shell) << "a request without a kind is a shell request";
    EXPECT_TRUE(shell.conversationMatchesSelection) << "the quoted upper-case selection is the request's";
    // Only the conversation changes here, so a false flag cannot come from the command or the id.
    CursorPendingDesktopCommand elsewhere = command("ls");
    elsewhere.identity.conversationID = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    EXPECT_FALSE(capture(elsewhere, {}).conversationMatchesSelection);

    // Seconds become whole milliseconds by rounding: 0.0125 s is 12.5 ms and gives 13, while 12.4
    // ms gives 12. Plain truncation would give 12 for both.
    EXPECT_EQ(capture(std::nullopt, {}, match::None{}, 0.0125).elapsedMilliseconds, 13);
    EXPECT_EQ(capture(std::nullopt, {}, match::None{}, 0.0124).elapsedMilliseconds, 12);
    // Parses an upper-case literal, so the lower case expected below must come from the way the
    // capture writes the id.
    struct OneId final : IdSource {
        Uuid next() override { return *Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"); }
    };
    EXPECT_EQ(capture(std::nullopt, {}, match::None{}, 0, OneId{}).id, "1b4e28ba-2fa1-11d2-883f-0016d3cca427")
        << "the id is the source's next one in lower case";
}

TEST(CursorDesktopApprovalCapture, ToolCallClassesAreDistinctSortedAndBounded) {
    // The pending class occurs on two nodes but is listed once. "Tool-Call" and "plain" are left
    // out, and the group without classes does not add to the count of classified nodes.
    CursorAXNode window =
        axTree(R"({"classes": ["ui-shell-tool-call--pending", "Tool-Call", "plain"], "children": [
        {"classes": ["composer-gate", "ui-shell-tool-call--pending"]}, {"role": "AXGroup"}]})");
    Capture captured = capture(std::nullopt, {window});
    EXPECT_EQ(captured.toolCallClasses,
              (std::vector<std::string>{"composer-gate", "ui-shell-tool-call--pending"}));
    EXPECT_EQ(captured.classifiedNodes, 2);
    EXPECT_EQ(captured.windowCount, 1);

    window.classes.clear();
    window.children.clear();
    // Names go in from guard-1249 down to guard-1000. Keeping the first 200 before sorting would
    // leave 1050 to 1249, so the expected 1000 to 1199 proves that sorting comes first. Four
    // digits throughout make text order equal number order.
    for (std::int64_t n = 250; n-- > 0;)
        window.classes.push_back("guard-" + text::decimal(1000 + n));
    captured = capture(std::nullopt, {window});
    ASSERT_EQ(captured.toolCallClasses.size(), 200u);
    EXPECT_TRUE(std::ranges::is_sorted(captured.toolCallClasses));
    EXPECT_EQ(captured.toolCallClasses.front(), "guard-1000");
    EXPECT_EQ(captured.toolCallClasses.back(), "guard-1199");
}

// With a request, a button's name is kept with the command masked and cut to 80 characters.
// Without one there is nothing to mask by, so only a short name is kept: 12 characters pass and 40
// do not. Static text never gets a name here, and a button without a title takes its child's text.
TEST(CursorDesktopApprovalCapture, ButtonNamesMaskTheCommand) {
    const std::string hundred(100, 'x');
    struct Case {
        std::optional<CursorPendingDesktopCommand> about;
        std::string child;
        std::optional<std::string> name;
    };
    // For an edit, the full path and its home-relative form become the path mask, and the bare
    // file name becomes the command mask. The full path has to be masked as a whole: replacing
    // x.txt first would leave the directory /Users/a in the name.
    const auto edit = command("/Users/a/x.txt", CursorDesktopRequestKind::edit);
    for (const Case& c : std::vector<Case>{
             {command("ls"), R"({"button": "Run"})", "Run"},
             {command("ls"), R"({"button": "Allow ls once"})", "Allow <command> once"},
             {command("ls"), R"({"button": ")" + hundred + R"("})", std::string(80, 'x')},
             {command("ls"), R"({"static": "Allow ls once"})", std::nullopt},
             {std::nullopt, R"({"button": "Run ⏎"})", "Run ⏎"},
             {std::nullopt, R"({"button": ")" + std::string(40, 'y') + R"("})", std::nullopt},
             {std::nullopt, R"({"button": "Twelve chars"})", "Twelve chars"},
             {std::nullopt, R"({"role": "AXButton", "children": [{"static": "Skip"}]})", "Skip"},
             {edit, R"({"button": "Open ~/x.txt"})", "Open <path>"},
             {edit, R"({"button": "Save x.txt"})", "Save <command>"},
             {edit, R"({"button": "Write /Users/a/x.txt"})", "Write <path>"},
         }) {
        const Capture captured = capture(c.about, {card(c.child)});
        EXPECT_EQ(firstChild(captured).name, c.name) << c.child;
    }
}

TEST(CursorDesktopApprovalCapture, ReducedNodesKeepShapeNotText) {
    // The text equals the command once whitespace is ignored, since both reduce to "ls-la". The
    // length is that of the raw text: a space, "ls", a line break, "-la" and a space make 8, not
    // 5.
    const Capture captured =
        capture(command("ls -la"), {card(R"({"static": " ls\n-la ", "enabled": false})")});
    const Capture::Node text = firstChild(captured);
    EXPECT_TRUE(text.equalsCommand);
    EXPECT_EQ(text.name, std::nullopt);
    EXPECT_EQ(text.textLength, 8);
    EXPECT_EQ(text.role, "AXStaticText");
    EXPECT_EQ(text.enabled, false);
    // A prompt sign in front of the command is not whitespace, so this text does not count as
    // equal.
    EXPECT_FALSE(capture(command("ls"), {card(R"({"static": "$ ls"})")}).cards[0].children[0].equalsCommand);

    // A pending shell card carries both shell-card classes, so it is listed twice.
    EXPECT_EQ(captured.cards.size(), 2u);
}

TEST(CursorDesktopApprovalCapture, CardsAreBoundedInDepthWidthAndClasses) {
    CursorAXNode window = card("{}");
    // The chain must be built before the resize below. Growing the window's child list may move
    // its nodes and leave this pointer dangling, and it is not used after that.
    CursorAXNode* bottom = &window.children.front(); // a chain 30 levels deep
    for (int level = 1; level < 30; ++level)
        bottom = &bottom->children.emplace_back();
    window.children.resize(100);
    // Growing the list keeps the three card classes at the front, so the window is still
    // recognized as a card, and adds 47 fillers for the limit of 40 to cut.
    window.classes.resize(50, "c");

    const Capture::Node reduced = capture(std::nullopt, {window}).cards.at(0);
    EXPECT_EQ(reduced.classes.size(), 40u);
    EXPECT_EQ(reduced.children.size(), 64u);
    int depth = 0;
    // Counts the steps down the first children, which is where the long chain sits. The 99
    // siblings added beside it have no children of their own.
    for (const Capture::Node* node = &reduced; !node->children.empty(); node = &node->children.front()) {
        ++depth;
    }
    EXPECT_EQ(depth, 24) << "nodes at depth 24 keep no children";
}

TEST(CursorDesktopApprovalCapture, EditCaptureFallsBackToTheLastThreeSurroundings) {
    std::vector<CursorAXNode> windows;
    for (const char* name : {"w0", "w1", "w2", "w3"}) {
        // None of these windows holds a Run button or a reason text, only an edit card. The class
        // on each window shows which surroundings were kept: of four, w0 is dropped.
        windows.push_back(axTree(R"({"role": "AXWindow", "classes": [")" + std::string(name) +
                                 R"("], "children": [{"classes": ["ui-edit-tool-call"]}]})"));
    }
    const Capture captured = capture(command("/a/x", CursorDesktopRequestKind::edit), windows);
    ASSERT_EQ(captured.cards.size(), 3u);
    EXPECT_EQ(captured.cards[0].classes, std::vector<std::string>{"w1"})
        << "each window surrounds its edit card";
    EXPECT_EQ(captured.cards[2].classes, std::vector<std::string>{"w3"});
    EXPECT_TRUE(capture(command("ls"), windows).cards.empty()) << "a shell capture keeps only cards";
}

TEST(CursorDesktopApprovalRecords, JsonForms) {
    // The optional version is unset at first, so the expected text has no key for it. The id is
    // parsed from lower case and written in upper case, unlike a capture's own id.
    CursorDesktopApprovalRecord record{*Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), "conversation",
                                       "ba7816bf8f01cfea", CursorDesktopApprovalRecord::State::pressing,
                                       Date{3}};
    const std::string text = json::encodeText(record);
    EXPECT_EQ(text, R"({"requestID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","conversationID":"conversation",)"
                    R"("commandDigest":"ba7816bf8f01cfea","state":"pressing","date":3})");
    record.state = CursorDesktopApprovalRecord::State::uncertain;
    record.cursorVersion = "3.30.8";
    EXPECT_EQ(json::decodeText<CursorDesktopApprovalRecord>(json::encodeText(record)), record);
    // Eight is the length of "pressing". A state name that is not known must fail to decode and
    // must not fall back to some default state.
    std::string pressed = text;
    pressed.replace(pressed.find("pressing"), 8, "Pressed");
    EXPECT_THROW(json::decodeText<CursorDesktopApprovalRecord>(pressed), json::DecodingError);

    // The capture id is plain text here and keeps its lower case; the unset last field leaves no
    // key behind.
    const CursorDesktopApprovalQualification qualification{"3.30.8", "00000000-0000-4000-8000-000000000001",
                                                           Date{4}, std::nullopt};
    const std::string qualified = json::encodeText(qualification);
    EXPECT_EQ(qualified, R"({"cursorVersion":"3.30.8","captureID":"00000000-0000-4000-8000-000000000001",)"
                         R"("qualifiedAt":4})");
    EXPECT_EQ(json::decodeText<CursorDesktopApprovalQualification>(qualified), qualification);
}

} // namespace
} // namespace corvane::cursorDesktopApprovalCaptureTests
