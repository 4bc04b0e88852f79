/*
 * Checks when a pending request may be tied to the Run button in Cursor's windows. The matcher
 * takes the windows, whether the scan was complete, the selected conversation and the pending
 * requests, and answers Ready, None, or Unbound with a reason. Whole scenarios from fixtures come
 * first, then changes to a ready scenario that must each end in a refusal. The remaining tests
 * call the steps behind the answer directly: finding edit prompts and their surroundings,
 * recognizing a Run label, and comparing text.
 */
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "tests/domain/cursor/CursorAXFixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::cursorDesktopApprovalMatcherTests {
namespace {

using Matcher = CursorDesktopApprovalMatcher;
using testing::axTree;

// The parameter names a fixture that supplies both the inputs and the expected answer, so a new
// scenario needs its fixture and an entry in the list below.
class MatcherScenarios : public ::testing::TestWithParam<std::string> {};

TEST_P(MatcherScenarios, AnswerTheFixture) {
    const testing::MatcherScenario scenario = testing::matcherScenario(GetParam());
    EXPECT_EQ(
        Matcher::match(scenario.windows, scenario.complete, scenario.selectedConversation, scenario.pending),
        scenario.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MatcherScenarios,
                         ::testing::Values("ready-shell-card", "incomplete-scan", "second-run-button",
                                           "allowlist-run-button", "edit-request-on-shell-card",
                                           "ambiguous-command", "command-only-on-a-button",
                                           "selection-unavailable", "same-request-on-two-cards",
                                           "earliest-request-wins", "ready-edit-prompt",
                                           "edit-region-six-levels", "edit-region-seven-levels",
                                           "unusual-edit-reason", "edit-of-another-file"),
                         [](const auto& scenario) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "ready-shell-card" becomes "readyshellcard". Two fixtures
                             // must not differ by hyphens alone, because test names have to be
                             // unique.
                             std::string name = scenario.param;
                             std::erase(name, '-');
                             return name;
                         });

// Variations of the ready shell card, each of which must stop the press.
TEST(Matcher, EveryDoubtAboutTheReadyCardRefuses) {
    const testing::MatcherScenario ready = testing::matcherScenario("ready-shell-card");
    // Takes every input separately, so each check below can replace one of them and leave the rest
    // as the ready scenario has them.
    const auto answer = [&](const std::vector<CursorAXNode>& windows, std::optional<std::string> selected,
                            std::vector<CursorPendingDesktopCommand> pending, bool complete = true) {
        return Matcher::match(windows, complete, selected, pending);
    };
    const auto unbound = [](std::string_view reason) {
        return CursorDesktopApprovalMatch{cursorDesktopApprovalMatch::Unbound{std::string(reason)}};
    };
    const std::optional<std::string> selected = std::string(testing::fixtureConversation);

    // No windows means None only when the scan was complete. After an incomplete scan a missing
    // card proves nothing, so the next check expects a refusal with a reason.
    EXPECT_EQ(answer({}, selected, ready.pending),
              CursorDesktopApprovalMatch{cursorDesktopApprovalMatch::None{}});
    EXPECT_EQ(answer({}, selected, ready.pending, false), unbound(Matcher::incompleteWindow));
    EXPECT_EQ(answer(ready.windows, std::nullopt, ready.pending), unbound(Matcher::selectionUnavailable));
    EXPECT_EQ(answer(ready.windows, selected, {}), unbound(Matcher::unknownCommand));

    auto upperCase = ready.pending;
    // It is the same UUID in other letter case, and the request must still not match: the id
    // stored with the request is compared as exact text.
    upperCase[0].identity.conversationID = "6F9619FF-8B86-D011-B42D-00C04FC964FF"; // as decoded from disk
    EXPECT_EQ(answer(ready.windows, selected, upperCase), unbound(Matcher::unknownCommand));

    auto changed = ready.pending;
    // A single changed letter is enough, because the whole command must agree with what the card
    // shows.
    changed[0].command = "ls -lb";
    EXPECT_EQ(answer(ready.windows, selected, changed), unbound(Matcher::unknownCommand));

    // The Run button sits at windows[0] > card > actions group > second button.
    const auto withRun = [&](auto change) {
        // Works on a copy, so one change does not leak into the next check. The fixed indexes
        // follow the fixture's layout and are not bounds-checked, so rearranging the fixture means
        // changing them too.
        std::vector<CursorAXNode> windows = ready.windows;
        change(windows[0].children[0].children[1].children[1]);
        return windows;
    };
    EXPECT_EQ(answer(withRun([](CursorAXNode& run) { run.enabled = false; }), selected, ready.pending),
              unbound(Matcher::runControlChanged));
    // An unknown enabled state is treated like a disabled button, not like an enabled one.
    EXPECT_EQ(answer(withRun([](CursorAXNode& run) { run.enabled.reset(); }), selected, ready.pending),
              unbound(Matcher::runControlChanged));
    EXPECT_EQ(answer(withRun([](CursorAXNode& run) { run.title = "Run command"; }), selected, ready.pending),
              unbound(Matcher::runControlChanged));
    EXPECT_EQ(answer(withRun([](CursorAXNode& run) { run.classes.clear(); }), selected, ready.pending),
              unbound(Matcher::runControlChanged))
        << "the Run-button class must appear somewhere in the card";
}

// The path on the prompt still equals the request's text, so the kind alone has to keep them
// apart. The reason given is the one for edits, since the prompt on screen is an edit prompt.
TEST(Matcher, EditRequestsAndShellRequestsNeverCross) {
    testing::MatcherScenario edit = testing::matcherScenario("ready-edit-prompt");
    edit.pending[0].kind.reset(); // now a shell request naming the same path
    EXPECT_EQ(
        Matcher::match(edit.windows, true, std::string(testing::fixtureConversation), edit.pending),
        CursorDesktopApprovalMatch{cursorDesktopApprovalMatch::Unbound{std::string(Matcher::unknownEdit)}});
}

TEST(Matcher, AnEditPromptInsideOrAroundAShellCardIsNotAnswered) {
    // The reason, the file name and an enabled Run button are all present, but they sit inside a
    // shell card, where Run belongs to the shell command. No prompt may be reported.
    const CursorAXNode insideCard = axTree(R"({"role": "AXWindow", "children": [
        {"role": "AXGroup", "classes": ["ui-shell-tool-call"], "children": [
          {"static": "This edits a file outside your workspace."}, {"static": "todo.md"},
          {"button": "Run", "enabled": true}]}]})");
    EXPECT_TRUE(Matcher::editPrompts(insideCard).empty());

    // Here the shell card lies inside the region instead. The region is still reported as a
    // prompt, and it is matchEdit that refuses it, because the region now also holds a shell
    // command.
    const CursorAXNode aroundCard = axTree(R"({"role": "AXWindow", "children": [
        {"role": "AXGroup", "children": [
          {"static": "This edits a file outside your workspace."}, {"static": "todo.md"},
          {"button": "Run", "enabled": true},
          {"role": "AXGroup", "classes": ["ui-shell-tool-call"], "children": [{"static": "rm -rf /"}]}]}]})");
    const auto prompts = Matcher::editPrompts(aroundCard);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].region, aroundCard.children[0]);
    testing::MatcherScenario edit = testing::matcherScenario("ready-edit-prompt");
    EXPECT_EQ(Matcher::matchEdit(prompts[0], testing::fixtureConversation, edit.pending),
              CursorDesktopApprovalMatch{
                  cursorDesktopApprovalMatch::Unbound{std::string(Matcher::editPromptChanged)}});

    // Two different reasons in one region could belong to two different edits, so one Run button
    // cannot be tied to either and no prompt is reported.
    const CursorAXNode twoReasons = axTree(R"({"role": "AXGroup", "children": [
        {"static": "This edits a file outside your workspace."},
        {"static": "This creates a file outside your workspace."},
        {"button": "Run", "enabled": true}]})");
    EXPECT_TRUE(Matcher::editPrompts(twoReasons).empty());
}

TEST(Matcher, EditSurroundingsReachSixLevelsUpAndListEachNodeOnce) {
    // Six nested groups separate the window from the edit card and the reason. Six steps up from
    // either one ends at the outermost group, the window's first child, which is listed once
    // although both lead to it. The window would be a seventh step.
    const CursorAXNode window = axTree(R"({"role": "AXWindow", "children": [
        {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
          {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
            {"role": "AXGroup", "classes": ["ui-edit-tool-call"]},
            {"static": "This edits a file outside your workspace."}]}]}]}]}]}]},
        {"role": "AXLink", "classes": ["composer-approval-guard-setting-link"]}]})");
    const auto surroundings = Matcher::editSurroundings(window);
    ASSERT_EQ(surroundings.size(), 2u);
    EXPECT_EQ(surroundings[0], window.children[0]) << "six levels above the edit card and the reason";
    EXPECT_EQ(surroundings[1], window) << "the link has only the window above it";
}

struct RunLabelCase {
    std::string name;
    std::string node;
    bool runLabel;
    // GoogleTest finds this overload through the argument's type and prints the case name when a
    // test fails. The cases below get numbered test names, as no name generator is passed.
    friend void PrintTo(const RunLabelCase& c, std::ostream* out) { *out << c.name; }
};

class RunLabel : public ::testing::TestWithParam<RunLabelCase> {};

// After whitespace and key symbols are dropped, what remains must be exactly "Run", including
// case. The title is read first, then the label, then the children's text, so a button titled "Go"
// is refused even though its child says "Run".
TEST_P(RunLabel, IgnoresWhitespaceAndKeySymbolsOnly) {
    EXPECT_EQ(Matcher::isRunLabel(axTree(GetParam().node)), GetParam().runLabel);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLabel,
    ::testing::Values(
        RunLabelCase{"Plain", R"({"button": "Run"})", true},
        RunLabelCase{"ReturnSymbol", R"({"button": "Run ⏎"})", true},
        RunLabelCase{"CommandReturn", R"({"button": "Run⌘⏎"})", true},
        RunLabelCase{"ShiftEnter", R"({"button": " Run\n⇧↵"})", true},
        RunLabelCase{"LabelWhenNoTitle", R"({"role": "AXButton", "label": "Run"})", true},
        RunLabelCase{"ChildrenWhenNoNames", R"({"role": "AXButton", "children": [{"static": "Run"}]})", true},
        RunLabelCase{"TitleWinsOverChildren", R"({"button": "Go", "children": [{"static": "Run"}]})", false},
        RunLabelCase{"LowerCase", R"({"button": "run"})", false},
        RunLabelCase{"RunCommand", R"({"button": "Run command"})", false},
        RunLabelCase{"AllowlistAndRun", R"({"button": "Allowlist and Run"})", false}));

TEST(Matcher, TextRules) {
    // Normalizing removes whitespace of every kind tried here, including the no-break space and
    // the line separator, and does not replace it with a single space. The "$", quotes and letter
    // case stay.
    EXPECT_EQ(Matcher::normalized(" $ ls\t-la\u00A0\u2028x\n"), "$ls-lax");
    EXPECT_EQ(Matcher::normalized("\"Quotes\" Stay"), "\"Quotes\"Stay");

    EXPECT_EQ(Matcher::unquoted(std::nullopt), std::nullopt);
    EXPECT_EQ(Matcher::unquoted(R"("6F9619FF-8B86-D011-B42D-00C04FC964FF")"),
              "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The value is decoded as a JSON string, so the escaped quote inside becomes a plain one;
    // stripping the outer quotes alone would leave the backslash.
    EXPECT_EQ(Matcher::unquoted(R"("a\"b")"), "a\"b");
    EXPECT_EQ(Matcher::unquoted("plain"), "plain");
    EXPECT_EQ(Matcher::unquoted("42"), "42") << "a document that is not a string stays as it is";

    const std::string edits(Matcher::outsideWorkspaceReasons[0]);
    EXPECT_EQ(Matcher::editReason("  " + edits + "\n"), edits);
    // A known reason followed by a space and more text is cut back to the known reason. With an
    // "x" directly after it there is no such break, so the whole text is returned as an unusual
    // reason.
    EXPECT_EQ(Matcher::editReason(edits + " Review it first."), edits);
    EXPECT_EQ(Matcher::editReason(edits + "x"), edits + "x");
    EXPECT_EQ(Matcher::editReason(" This edits a sensitive file. "), "This edits a sensitive file.");
    // Text that does not speak of an edit in the expected way gives no reason at all, and neither
    // does empty text.
    EXPECT_EQ(Matcher::editReason("This deletes a file."), std::nullopt);
    EXPECT_EQ(Matcher::editReason(""), std::nullopt);
}

struct EditTextCase {
    std::string shown; // as a prompt shows it, before normalising
    bool names;
};

TEST(Matcher, EditTextNamesTheFile) {
    const std::string path = "/home/u/notes/todo.md";
    for (const EditTextCase& c : std::vector<EditTextCase>{
             {"todo.md", true},
             {"~/notes/todo.md", true},
             {"~/todo.md", true},
             {"Write /home/u/notes/todo.md", true},
             {"~/other/todo.md", false},
             {"todo.markdown", false},
             {"notes/todo.md", false},
             {"Write /home/u/notes/todo.md.bak", false},
         }) {
        EXPECT_EQ(Matcher::editTextMatches(Matcher::normalized(c.shown), path), c.names) << c.shown;
    }
}

} // namespace
} // namespace corvane::cursorDesktopApprovalMatcherTests
