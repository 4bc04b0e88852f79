/*
 * Checks how terminal text is cut into lines and how the Claude Code and Cursor matchers find an
 * approval prompt in it. ScreenText normalizes the text first; a matcher then looks near the
 * bottom of the screen and returns an optional match with a summary, family, identity, keys and
 * confirm markers. Most cases sit right at a limit, pairing the largest distance that still
 * matches with the next one that does not. Small helpers assemble the screens, so their counts
 * decide which limit a case tests.
 */
#include "domain/approval/ClaudeCodeScreenMatcher.hpp"
#include "domain/approval/CursorScreenMatcher.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::screenMatcherTests {
namespace {

using Lines = std::vector<std::string>;

// Both ends are inclusive and count from 0, and no newline follows the last line: 5 to 15 joins
// eleven lines.
std::string joined(const Lines& lines, std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i <= last; ++i)
        text += (i > first ? "\n" : "") + lines[i];
    return text;
}

// A count of 0 gives no lines, which the callers that pass a distance minus one rely on when two
// lines are adjacent.
Lines repeated(const std::string& line, std::size_t count) {
    return Lines(count, line);
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ScreenText, BuildsLinesFromASessionsText) {
    // Windows line ends are accepted, and blank lines at the end are dropped, including ones made
    // of spaces.
    EXPECT_EQ(ScreenText("one\r\ntwo\r\n\r\n   ").lines, (Lines{"one", "two"}));
    // Blank lines at the top or in the middle are kept, so distances between lines stay as shown
    // on the screen.
    EXPECT_EQ(ScreenText("\nfirst").lines, (Lines{"", "first"}));
    // The last line holds a no-break space and a tab, and still counts as blank.
    EXPECT_EQ(ScreenText("a\n\nb\n\u00A0\t\n").lines, (Lines{"a", "", "b"}));
    // A carriage return without a newline does not end a line; it stays in the text.
    EXPECT_EQ(ScreenText("a\rb\n").lines, (Lines{"a\rb"}));
    EXPECT_TRUE(ScreenText("").lines.empty());
}

TEST(ScreenText, TailAndContent) {
    const ScreenText screen(Lines{"a", "b", "c"});
    // The two calls give a usable range only because tail returns a view into the screen's own
    // lines. The screen therefore has to be a named object that outlives the view.
    EXPECT_EQ(Lines(screen.tail(2).begin(), screen.tail(2).end()), (Lines{"b", "c"}));
    // Asking for more lines than there are gives all of them instead of failing.
    EXPECT_EQ(screen.tail(5).size(), 3u);
    EXPECT_TRUE(screen.tail(0).empty());
    // Strips blanks and vertical borders from both ends but leaves the option marker and the inner
    // spaces.
    EXPECT_EQ(ScreenText::content("  │ ❯ 1. Yes │  "), "❯ 1. Yes");
    EXPECT_EQ(ScreenText::content("\t║|┃ x ┃|║\u3000"), "x");
    // Corners go and the horizontal rule stays, which is why a border line still shows up as
    // dashes in the identities below.
    EXPECT_EQ(ScreenText::content("╭──╮"), "──");
    EXPECT_EQ(ScreenText::content(" │ │ "), "");
}

// The keys are handed in here and come back in each match, so the expectations on match->keys
// compare with this value.
const ClaudeCodeScreenMatcher claude(KeySequence{"1", true});

// Claude Code's rounded permission box with the trailer below it.
const Lines roundedBox = {
    "> Please run the tests",
    "",
    "⏺ I'll run the test suite.",
    "",
    "╭──────────────────────────────────────────────────────────╮",
    "│ Bash command                                             │",
    "│                                                          │",
    "│   npm test -- --watch=false                              │",
    "│   Run the unit tests once                                │",
    "│                                                          │",
    "│ Do you want to proceed?                                  │",
    "│ ❯ 1. Yes                                                 │",
    "│   2. Yes, and don't ask again for npm test commands      │",
    "│   3. No, and tell Claude what to do differently (esc)    │",
    "╰──────────────────────────────────────────────────────────╯",
    "  Esc to cancel",
    "   ",
};

TEST(ClaudeCodeScreenMatcher, MatchesARoundedBox) {
    const auto match = claude.match(ScreenText(roundedBox));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->family, PromptFamily::command);
    // The summary joins the first two context lines that have content with a colon; the
    // description on the third line is left out.
    EXPECT_EQ(match->summary, "Bash command: npm test -- --watch=false");
    // The identity is built from stripped lines and skips the blank ones. The bottom border lies
    // between the options and the trailer, so its dashes are part of it, while the top border is
    // not.
    EXPECT_EQ(match->identity, "Bash command\n"
                               "npm test -- --watch=false\n"
                               "Run the unit tests once\n"
                               "Do you want to proceed?\n"
                               "❯ 1. Yes\n"
                               "2. Yes, and don't ask again for npm test commands\n"
                               "3. No, and tell Claude what to do differently (esc)\n"
                               "──────────────────────────────────────────────────────────\n"
                               "Esc to cancel");
    // The whole box from its first line inside, exactly as shown, down to the trailer.
    EXPECT_EQ(match->confirmMarkers, Lines{joined(roundedBox, 5, 15)});
    EXPECT_EQ(match->keys, (KeySequence{"1", true}));
    EXPECT_EQ(json::encodeText(match->keys), R"({"text":"1","newline":true})");
    // Equals the number of lines the matcher reads from the bottom of the screen, as the case
    // about the last twenty lines shows.
    EXPECT_EQ(match->confirmTailLines, 20);
    EXPECT_EQ(claude.agent(), Agent::claudeCode);

    // Equal screens give equal identities; other output above the box changes nothing.
    Lines scrolled = roundedBox;
    scrolled[0] = "> Please run the tests again";
    // Compares the whole match, so the confirm markers must be unaffected by the changed line as
    // well.
    EXPECT_EQ(claude.match(ScreenText(scrolled)), match);
}

TEST(ClaudeCodeScreenMatcher, TakesTheParagraphAboveAnUnboxedQuestion) {
    // The blank line at index 1 ends the paragraph, which keeps the agent's message above it out
    // of the context. The markers keep indentation and the blank line at index 7; the identity
    // drops both.
    const Lines screen = {
        "⏺ Let me look at the repository.",
        "",
        " Bash command",
        "   git status --short",
        " Do you want to proceed?",
        " ❯ 1. Yes",
        "   2. No",
        "",
        " Esc to cancel",
    };
    const auto match = claude.match(ScreenText(screen));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->summary, "Bash command: git status --short");
    EXPECT_EQ(match->identity,
              "Bash command\ngit status --short\nDo you want to proceed?\n❯ 1. Yes\n2. No\nEsc to cancel");
    EXPECT_EQ(match->confirmMarkers, Lines{joined(screen, 2, 8)});
}

struct ClaudeCase {
    const char* name;
    Lines lines;
    std::optional<std::string> summary; // none: no match
    PromptFamily family = PromptFamily::command;
};

void PrintTo(const ClaudeCase& c, std::ostream* out) {
    *out << c.name;
}

// A box of the given context, question and lines between the parts.
Lines box(Lines context, const std::string& question, std::size_t questionToOption,
          std::size_t optionToTrailer, const std::string& option = "❯ 1. Yes") {
    return concat({std::move(context),
                   {question},
                   repeated("  details", questionToOption - 1),
                   {option},
                   repeated("  2. No", optionToTrailer - 1),
                   {"Esc to cancel"}});
}

// The sixth line is blank on purpose: it shows whether a block is taken whole or just from its
// last blank line on.
const Lines twelveLines = {"line 1", "line 2", "line 3", "line 4",  "line 5",  "",
                           "line 7", "line 8", "line 9", "line 10", "line 11", "line 12"};

// Runs the table below, where a case without a summary expects no match.
class ClaudeCodeWindows : public ::testing::TestWithParam<ClaudeCase> {};

TEST_P(ClaudeCodeWindows, FindTheBoxWithinTheirLimits) {
    const auto match = claude.match(ScreenText(GetParam().lines));
    // Stops on a mismatch, so the summary below is never read from an empty optional.
    ASSERT_EQ(match.has_value(), GetParam().summary.has_value());
    if (match) {
        EXPECT_EQ(match->summary, *GetParam().summary);
        EXPECT_EQ(match->family, GetParam().family);
    }
}

// The option may be at most ten lines above the trailer and the question at most four above the
// option. In the twenty-line case the box has six lines and eighteen follow it, so the trailer is
// 19th from the bottom but the option 21st, just out of reach. Without context the question itself
// becomes the summary. A differently worded question still matches, but as unrecognized. The long
// line has 13 + 117 = 130 characters and is cut to 13 + 106 plus the ellipsis, 120 in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaudeCodeWindows,
    ::testing::Values(
        ClaudeCase{"optionTenLinesAboveTheTrailer",
                   box({"Bash command", "ls"}, "Do you want to proceed?", 1, 10), "Bash command: ls"},
        ClaudeCase{"optionElevenLinesAboveTheTrailer",
                   box({"Bash command", "ls"}, "Do you want to proceed?", 1, 11), std::nullopt},
        ClaudeCase{"questionFourLinesAboveTheOption",
                   box({"Bash command", "ls"}, "Do you want to proceed?", 4, 1), "Bash command: ls"},
        ClaudeCase{"questionFiveLinesAboveTheOption",
                   box({"Bash command", "ls"}, "Do you want to proceed?", 5, 1), std::nullopt},
        ClaudeCase{"onlyTheLastTwentyLinesAreRead",
                   concat({{"output"},
                           box({"Bash command", "ls"}, "Do you want to proceed?", 1, 2),
                           repeated("later output", 18)}),
                   std::nullopt},
        ClaudeCase{"boxAtTheTopOfTheWindow", box({}, "Do you want to proceed?", 1, 1),
                   "Do you want to proceed?"},
        ClaudeCase{"optionOnTheFirstLine", {"❯ 1. Yes", "Esc to cancel"}, std::nullopt},
        ClaudeCase{"trailerOnTheFirstLine", {"Esc to cancel"}, std::nullopt},
        ClaudeCase{"emptyScreen", {}, std::nullopt},
        ClaudeCase{"anotherQuestionIsUnrecognized",
                   box({"Edit file", "src/app.c"}, "Do you want to make this edit to app.c?", 1, 1),
                   "Edit file: src/app.c", PromptFamily::unrecognized},
        ClaudeCase{"toolOutputIsNeverTheQuestion",
                   box({"Bash command"}, "  ⎿  Do you want to proceed?", 1, 1), std::nullopt},
        ClaudeCase{"optionWithAnotherMarker",
                   box({"Bash command", "ls"}, "Do you want to proceed?", 1, 1, "› 1) Yes"),
                   "Bash command: ls"},
        ClaudeCase{"aSecondOptionAloneIsNoBox",
                   box({"Bash command"}, "Do you want to proceed?", 1, 1, "  2. No"), std::nullopt},
        ClaudeCase{"aLongFirstContextLineIsCut",
                   box({"Bash command " + std::string(117, 'x')}, "Do you want to proceed?", 1, 1),
                   "Bash command " + std::string(106, 'x') + "…"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ClaudeCodeScreenMatcher, ContextReachesTwelveLinesUpAndStopsAtABoundary) {
    struct Case {
        Lines above;
        std::string summary;
    };
    const Case cases[] = {
        // A boundary right above twelve lines closes them: blank lines inside are kept.
        {concat({{"╭────────╮"}, twelveLines}), "line 1: line 2"},
        // Without one, the block is open: only what follows its last blank line counts.
        {concat({{"╭────────╮", "above"}, twelveLines}), "line 7: line 8"},
        // A rule of eight characters is a boundary; one of seven is not.
        {{"output", "────────", "ctx a", "", "ctx b"}, "ctx a: ctx b"},
        {{"output", "───────", "ctx a", "", "ctx b"}, "ctx b"},
        {{"output", "  ┌ tool", "ctx a", "", "ctx b"}, "ctx a: ctx b"},
        // An open block ending in a blank line gives no context.
        {{"output", "ctx a", ""}, "Do you want to proceed?"},
    };
    for (const auto& c : cases) {
        // The longest case has fourteen lines above the question and three from there on,
        // seventeen in all. That fits in the twenty lines read, so the outcome depends on the
        // twelve-line reach and the boundaries, not on the window.
        const auto match = claude.match(ScreenText(box(c.above, "Do you want to proceed?", 1, 1)));
        ASSERT_TRUE(match) << c.summary;
        EXPECT_EQ(match->summary, c.summary);
    }
}

// Two matchers that differ in one flag. On the same screen both find the prompt with the same
// keys, but the unqualified one reports its family as unrecognized.
const CursorScreenMatcher qualifiedCursor(true);
const CursorScreenMatcher unqualifiedCursor(false);

const Lines cursorPrompt = {
    " Cursor Agent",
    " ~/src/app · main",
    "",
    " ┌──────────────────────────────────┐",
    " │ Shell                            │",
    " │ npm install left-pad             │",
    " │ Run this command?                │",
    " │                                  │",
    " │ y to approve · Esc to cancel     │",
    " └──────────────────────────────────┘",
    " → Add a follow-up",
};

TEST(CursorScreenMatcher, MatchesARunPrompt) {
    const auto match = qualifiedCursor.match(ScreenText(cursorPrompt));
    ASSERT_TRUE(match);
    // Runs from the top border, stripped to its dashes, down to the trailer; the bottom border and
    // the follow-up line are outside. Unlike the Claude Code identity, it keeps the blank line
    // inside the box.
    const std::string identity =
        "──────────────────────────────────\n"
        "Shell\nnpm install left-pad\nRun this command?\n\ny to approve · Esc to cancel";
    EXPECT_EQ(match->identity, identity);
    // Taken from the line right above the question, so the "Shell" heading does not appear.
    EXPECT_EQ(match->summary, "npm install left-pad");
    EXPECT_EQ(match->family, PromptFamily::command);
    EXPECT_EQ(match->keys, (KeySequence{"y", false}));
    // The marker is the stripped identity itself, whereas the Claude Code matcher uses the raw
    // screen lines.
    EXPECT_EQ(match->confirmMarkers, Lines{identity});
    EXPECT_EQ(match->confirmTailLines, 30);
    EXPECT_EQ(qualifiedCursor.agent(), Agent::cursor);

    const auto unqualified = unqualifiedCursor.match(ScreenText(cursorPrompt));
    ASSERT_TRUE(unqualified);
    EXPECT_EQ(unqualified->family, PromptFamily::unrecognized);
    EXPECT_EQ(unqualified->keys, (KeySequence{"y", false}));
}

TEST(CursorScreenMatcher, TheTrailerMustFollowTheNewestQuestionClosely) {
    // Builds a screen whose trailer is the given number of lines below the question, filled with
    // blank lines. The distance must be at least 1, since one is subtracted from an unsigned
    // count.
    const auto screen = [](std::size_t questionToTrailer,
                           const std::string& question = "Allow this command?") {
        return concat({{"Cursor Agent", "$ rm -rf build", question},
                       repeated("", questionToTrailer - 1),
                       {"y to approve · Esc to cancel"}});
    };
    EXPECT_TRUE(qualifiedCursor.match(ScreenText(screen(6))));
    // Eight lines is the last distance that matches; nine is too far.
    EXPECT_TRUE(qualifiedCursor.match(ScreenText(screen(8))));
    EXPECT_FALSE(qualifiedCursor.match(ScreenText(screen(9))));
    // The trailer is adjacent here, so the refusal comes from the wording: the extra word makes it
    // a different question.
    EXPECT_FALSE(qualifiedCursor.match(ScreenText(screen(1, "Run this command now?"))));
    // An older trailer above the newest question is not looked past.
    const Lines olderTrailer = {"Cursor Agent", "Run this command?", "y to approve · Esc to cancel", "ls",
                                "Run this command?"};
    EXPECT_FALSE(qualifiedCursor.match(ScreenText(olderTrailer)));
    // Without the agent's banner there is no Cursor prompt; only the last 30 lines are read.
    Lines noBanner = cursorPrompt;
    noBanner[0] = " Some Agent";
    EXPECT_FALSE(qualifiedCursor.match(ScreenText(noBanner)));
    const Lines prompt = {"$ rm -rf build", "Run this command?", "y to approve · Esc to cancel"};
    // One banner, 27 filler lines and three prompt lines make 31, which pushes the banner out of
    // the 30 lines read. With 26 fillers it is the first line still seen.
    EXPECT_FALSE(qualifiedCursor.match(ScreenText(concat({{"Cursor Agent"}, repeated("x", 27), prompt}))));
    EXPECT_TRUE(qualifiedCursor.match(ScreenText(concat({{"Cursor Agent"}, repeated("x", 26), prompt}))));
}

TEST(CursorScreenMatcher, ContinuationMarkersNeedAnEmptyInputPromptAfterTheUsageLimit) {
    const Lines stopped = {" Cursor Agent", " Usage limit reached. Resets at 5pm.", "", " ›"};
    // The marker is one string that covers the banner down to the input prompt, with indentation
    // stripped and the blank line kept.
    EXPECT_EQ(CursorScreenMatcher::continuationMarkers(ScreenText(stopped), true),
              Lines{"Cursor Agent\nUsage limit reached. Resets at 5pm.\n\n›"});
    // The same screen gives nothing when the flag is false, so what is on the screen is not enough
    // by itself.
    EXPECT_FALSE(CursorScreenMatcher::continuationMarkers(ScreenText(stopped), false));

    Lines typing = stopped;
    // Text after the input marker means the prompt is not empty, and no marker is returned.
    typing.back() = " › continue";
    EXPECT_FALSE(CursorScreenMatcher::continuationMarkers(ScreenText(typing), true));
    Lines working = stopped;
    // Replaces the usage limit line, leaving an empty input prompt without the notice it has to
    // follow.
    working[1] = " Thinking…";
    EXPECT_FALSE(CursorScreenMatcher::continuationMarkers(ScreenText(working), true));
    Lines otherPrompt = stopped;
    // Another marker character inside borders counts as well, because the line is judged by its
    // content after the borders are stripped.
    otherPrompt.back() = "│ ❯ │";
    EXPECT_TRUE(CursorScreenMatcher::continuationMarkers(ScreenText(otherPrompt), true));
}

} // namespace
} // namespace corvane::screenMatcherTests
