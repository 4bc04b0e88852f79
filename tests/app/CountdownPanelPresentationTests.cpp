/*
 * Checks the values the countdown panel draws: which prompts get a row, what the row's texts say,
 * how full its ring is and how its time reads. The prompts are built against one fixed moment and
 * the clock reading is passed in as an argument, so no test waits for real time to pass. Most
 * checks run from tables whose case name is printed when an expectation fails.
 */
#include "app/presentation/CountdownPanelPresentation.hpp"
#include "app/presentation/CountdownSummary.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "tests/app/PromptFixtures.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::countdownPanelPresentationTests {
namespace {

constexpr Date seen{1000};

// The id is repeated in the summary and the label, so a row's texts show which prompt it came
// from. Unless a case gives its own deadline, it falls 5 seconds after the shared start.
LivePrompt counting(const std::string& id, Date deadline = seen.advanced(5)) {
    return testing::livePrompt(
        testing::hookPrompt(id, PromptFamily::command, "Bash: " + id, "Terminal · " + id),
        promptPhase::Counting{testing::readingAt(deadline)}, seen);
}

std::vector<std::string> ids(const CountdownPanelPresentation& presentation) {
    std::vector<std::string> texts;
    for (const auto& row : presentation.rows)
        texts.push_back(row.id.rawValue);
    return texts;
}

TEST(CountdownPanelPresentation, ShowsTheFirstThreeCountingPromptsWhileTheSettingAllows) {
    // Four is one more than the panel shows, so "d" has to be dropped.
    const std::vector<LivePrompt> four{counting("a"), counting("b"), counting("c"), counting("d")};
    const struct {
        const char* name;
        bool setting;
        std::vector<LivePrompt> prompts;
        // Kept apart from the rows because the two can differ: with the setting off the rows are
        // still a, b and c, and this flag alone says that nothing is shown.
        bool shown;
        std::vector<std::string> rows;
    } cases[] = {
        {"four counting give three rows, in snapshot order", true, four, true, {"a", "b", "c"}},
        {"one counting", true, {counting("a")}, true, {"a"}},
        {"the setting is off", false, four, false, {"a", "b", "c"}},
        {"nothing counts", true, {}, false, {}},
    };
    for (const auto& c : cases) {
        const auto presentation =
            countdownPanelPresentation(c.setting, c.prompts, testing::readingAt(seen.advanced(1)));
        EXPECT_EQ(presentation.shown, c.shown) << c.name;
        EXPECT_EQ(ids(presentation), c.rows) << c.name;
    }

    // The row is copied, since the presentation it comes from is a temporary that ends with this
    // statement.
    const auto row = countdownPanelPresentation(true, four, testing::readingAt(seen)).rows.at(1);
    EXPECT_EQ(row.summary, "Bash: b");
    EXPECT_EQ(row.label, "Terminal · b");
}

// What the summary leaves out of what is approved is said where the summary is shown: under it in
// the panel, before the label so that no cut of the line hides it, and after it in the tray, whose
// shorter line (60 characters here) cuts the summary and never the count.
TEST(CountdownPanelPresentation, SaysHowManyLinesTheSummaryLeavesOut) {
    const std::string cut = std::string(119, 'c') + "\u2026"; // a first line cut at 120 characters
    const struct {
        const char* name;
        std::string summary;
        std::string label;
        // Empty means the prompt keeps no whole command at all, while 0 means it keeps one and the
        // summary leaves nothing out. Both give an empty count text, but only the second gives a
        // command to read.
        std::optional<std::size_t> moreLines;
        std::string more;
        // The separator stands only between two texts that are there: 2 more lines with an empty
        // label gives just "+2 more lines".
        std::string caption;
        std::string trayLine;
    } cases[] = {
        {"all of it shown", "Bash: ls", "Terminal", std::nullopt, "", "Terminal", "Bash: ls"},
        {"none left out", "Bash: ls", "Terminal", 0, "", "Terminal", "Bash: ls"},
        {"one more line", "Bash: make", "Terminal", 1, "+1 more line", "+1 more line \u00b7 Terminal",
         "Bash: make \u00b7 +1 more line"},
        {"a cut line and three more", cut, "iTerm2 \u00b7 app", 3, "+3 more lines",
         "+3 more lines \u00b7 iTerm2 \u00b7 app", std::string(59, 'c') + "\u2026 \u00b7 +3 more lines"},
        {"no label", "Bash: make", "", 2, "+2 more lines", "+2 more lines",
         "Bash: make \u00b7 +2 more lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LivePrompt live = counting("a");
        live.prompt.summary = c.summary;
        live.prompt.label = c.label;
        if (c.moreLines)
            live.prompt.wholeCommand = WholeCommand{.text = "the command", .moreLines = *c.moreLines};
        const auto rows = countdownPanelRows({live}, testing::readingAt(seen));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].summary, c.summary);
        EXPECT_EQ(rows[0].more, c.more);
        EXPECT_EQ(rows[0].caption(), c.caption);
        // The whole command is there to be read wherever the prompt keeps one.
        EXPECT_EQ(rows[0].wholeCommand, c.moreLines ? "the command" : "");
        // The 60 limits the summary alone. The cut one becomes 59 letters and an ellipsis, and " ·
        // +3 more lines" follows beyond the limit.
        EXPECT_EQ(CountdownSummary::of(live.prompt).line(60), c.trayLine);
    }
}

TEST(CountdownPanelPresentation, TheRingRunsFromFirstSeenToTheDeadline) {
    const struct {
        const char* name;
        PromptPhase phase;
        double now; // seconds after the prompt was first seen
        // In order: start, end, fraction remaining, whole seconds left, timer text. At 0.8 s into
        // 5 s, 4.2 s remain, so the fraction is 4.2 / 5 = 0.84 and the seconds round up to 5.
        std::optional<CountdownRing> ring;
    } cases[] = {
        {"just seen", promptPhase::Counting{testing::readingAt(seen.advanced(5))}, 0,
         CountdownRing{seen, seen.advanced(5), 1, 5, "0:05"}},
        {"a second on", promptPhase::Counting{testing::readingAt(seen.advanced(5))}, 1,
         CountdownRing{seen, seen.advanced(5), 0.8, 4, "0:04"}},
        {"part seconds round up", promptPhase::Counting{testing::readingAt(seen.advanced(5))}, 0.8,
         CountdownRing{seen, seen.advanced(5), 0.84, 5, "0:05"}},
        {"the deadline passed", promptPhase::Counting{testing::readingAt(seen.advanced(5))}, 7,
         CountdownRing{seen, seen.advanced(5), 0, 0, "0:00"}},
        {"a deadline before first seen gives an empty ring",
         promptPhase::Counting{testing::readingAt(seen.advanced(-2))}, 0,
         CountdownRing{seen, seen, 0, 0, "0:00"}},
        {"a held prompt has no ring", promptPhase::Held{holdReason::Paused{}}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ring =
            countdownRing(c.phase, testing::readingAt(seen), testing::readingAt(seen.advanced(c.now)));
        // Once both sides agree, a missing ring means none was expected either, so the skip below
        // guards both dereferences.
        ASSERT_EQ(ring.has_value(), c.ring.has_value()) << c.name;
        if (!ring)
            continue;
        EXPECT_EQ(ring->start, c.ring->start) << c.name;
        EXPECT_EQ(ring->end, c.ring->end) << c.name;
        EXPECT_NEAR(ring->remaining, c.ring->remaining, 1e-9) << c.name;
        EXPECT_EQ(ring->secondsLeft, c.ring->secondsLeft) << c.name;
        EXPECT_EQ(ring->timeLeft, c.ring->timeLeft) << c.name;
    }
}

// Hours appear from 3600 on, and the minutes are padded only then: 3723 is 1 h, 2 min and 3 s, so
// "1:02:03". A negative count reads as zero.
TEST(CountdownPanelPresentation, TimeLeftReadsLikeATimer) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0:00"},     {5, "0:05"},       {59, "0:59"},      {60, "1:00"}, {754, "12:34"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {-3, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(countdownTimerText(seconds), text) << seconds;
}

} // namespace
} // namespace corvane::countdownPanelPresentationTests
