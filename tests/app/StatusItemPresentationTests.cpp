#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/LaunchKind.hpp"
#include "app/presentation/StatusItemPresentation.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "tests/app/PromptFixtures.hpp"

#include <gtest/gtest.h>

namespace corvane::statusItemPresentationTests {
namespace {

using Kind = StatusMenuRow::Kind;

const ClockReading now = testing::readingAt(Date{5000});

LivePrompt prompt(const std::string& id, PromptPhase phase) {
    return testing::livePrompt(testing::hookPrompt(id), std::move(phase), now);
}

LivePrompt counting(const std::string& id, double secondsAway) {
    return prompt(id, promptPhase::Counting{now.advanced(secondsAway)});
}

std::vector<std::string> titles(const std::vector<StatusMenuRow>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(row.kind == Kind::separator ? "---" : row.title);
    return texts;
}

std::string noTime(Date) {
    ADD_FAILURE() << "no time of day is written";
    return {};
}

TEST(StatusItemPresentation, TwoCountingPromptsShowTheSecondsToTheEarliestDeadline) {
    const StatusItemState state{.dashboard = DashboardState::working,
                                .countingPrompts = {counting("b", 9), counting("a", 3.5)}};

    EXPECT_EQ(statusTitle(state, now), "4");
    EXPECT_EQ(trayToolTip(state, now), "Corvane \u2014 Working (0:04)\nBash: ls");
    // The icon is drawn again as the earliest countdown turns to 3 s, not a second from now.
    const auto next = nextStatusChange(state, now);
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->secondsSince(now), 0.5);
    EXPECT_EQ(statusTitle(state, now.advanced(0.499)), "4");
    EXPECT_EQ(statusTitle(state, *next), "3");
    EXPECT_EQ(statusTitle(state, now.advanced(3.4)), "1");
    // A deadline already passed shows 0, never a negative count, and nothing changes after it.
    EXPECT_EQ(statusTitle(state, now.advanced(60)), "0");
    EXPECT_EQ(nextStatusChange(state, now.advanced(60)), std::nullopt);
}

// The first row of the menu and the tool tip say the dashboard's state in its own words, whatever
// it is; the seconds of a countdown come after it in the tool tip, and a held prompt counts none.
TEST(StatusItemPresentation, TheFirstRowAndTheToolTipSayTheDashboardsState) {
    const std::vector<LivePrompt> oneCounting{counting("a", 4.2)};
    const std::vector<LivePrompt> heldOnly{prompt("h", promptPhase::Held{holdReason::Paused{}})};
    const struct {
        DashboardState dashboard;
        std::vector<LivePrompt> prompts;
        std::string row;
        std::string toolTip;
    } cases[] = {
        {DashboardState::starting, {}, "Corvane \u00b7 Starting", "Corvane \u2014 Starting"},
        {DashboardState::off, {}, "Corvane \u00b7 Automation off", "Corvane \u2014 Automation off"},
        {DashboardState::ready, {}, "Corvane \u00b7 Ready", "Corvane \u2014 Ready"},
        {DashboardState::waiting, {}, "Corvane \u00b7 Waiting", "Corvane \u2014 Waiting"},
        {DashboardState::working, oneCounting, "Corvane \u00b7 Working",
         "Corvane \u2014 Working (0:05)\nBash: ls"},
        {DashboardState::attention, oneCounting, "Corvane \u00b7 Needs attention",
         "Corvane \u2014 Needs attention (0:05)\nBash: ls"},
        {DashboardState::paused, oneCounting, "Corvane \u00b7 Paused",
         "Corvane \u2014 Paused (0:05)\nBash: ls"},
        {DashboardState::paused, heldOnly, "Corvane \u00b7 Paused", "Corvane \u2014 Paused"},
        {DashboardState::stopping, {}, "Corvane \u00b7 Stopping", "Corvane \u2014 Stopping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const StatusItemState state{.dashboard = c.dashboard, .countingPrompts = c.prompts};
        EXPECT_EQ(statusLine(state), c.row);
        EXPECT_EQ(statusMenu(state, noTime).front().title, c.row);
        EXPECT_EQ(trayToolTip(state, now), c.toolTip);
        EXPECT_EQ(nextStatusChange(state, now).has_value(), c.prompts == oneCounting);
    }
}

TEST(StatusItemPresentation, PausedMenuOffersResumeAndDisablesEveryCommandWhileStopping) {
    const std::vector<std::string> expected{
        "Corvane \u00b7 Paused", "---", "Open Dashboard", "Settings\u2026", "Resume", "---", "Quit Corvane"};
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stopping" : "running");
        const StatusItemState state{.dashboard = DashboardState::paused,
                                    .paused = true,
                                    .stopping = stopping,
                                    .dashboardAvailable = true};
        const auto rows = statusMenu(state, noTime);
        ASSERT_EQ(titles(rows), expected);
        EXPECT_EQ(statusTitle(state, now), "");
        EXPECT_FALSE(rows[0].enabled);
        EXPECT_EQ(rows[2].action, StatusMenuAction::openDashboard);
        EXPECT_EQ(rows[3].action, StatusMenuAction::openSettings);
        EXPECT_EQ(rows[3].keyEquivalent, ",");
        EXPECT_EQ(rows[4].action, StatusMenuAction::togglePause);
        EXPECT_EQ(rows[6].action, StatusMenuAction::quit);
        EXPECT_EQ(rows[6].keyEquivalent, "q");
        for (const std::size_t command : {2u, 3u, 4u, 6u})
            EXPECT_EQ(rows[command].enabled, !stopping) << rows[command].title;
    }
}

TEST(StatusItemPresentation, MenuWithoutDashboardAndWithANextResume) {
    const StatusItemState running{};
    const auto rows = statusMenu(running, noTime);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Corvane \u00b7 Ready", "---", "Open Dashboard",
                                                      "Settings\u2026", "Pause", "---", "Quit Corvane"}));
    EXPECT_FALSE(rows[2].enabled); // there is no dashboard to open
    EXPECT_FALSE(rows[3].enabled);
    EXPECT_TRUE(rows[4].enabled);

    const StatusItemState resuming{.nextResume = Date{7200}};
    const auto withResume =
        statusMenu(resuming, [](Date due) { return due == Date{7200} ? "9:41 AM" : "?"; });
    EXPECT_EQ(titles(withResume)[1], "Next resume: 9:41 AM");
    EXPECT_FALSE(withResume[1].enabled);
    EXPECT_EQ(withResume[2].kind, Kind::separator);
}

// The tool tip names what counts down first and the menu what counts down (as many as the panel
// shows), each with what its summary leaves out, and both carry what needs attention in the
// dashboard's words.
TEST(StatusItemPresentation, SaysWhatCountsDownAndWhatNeedsAttention) {
    LivePrompt late = counting("late", 9);
    late.prompt.summary = "Bash: make";
    LivePrompt early = counting("early", 3.5);
    early.prompt.summary = "Bash: " + std::string(113, 'x') + "\u2026";
    early.prompt.wholeCommand = WholeCommand{.text = "a\nb", .moreLines = 1};
    LivePrompt held = prompt("held", promptPhase::Held{holdReason::Paused{}});
    const StatusItemState state{.dashboard = DashboardState::attention,
                                .countingPrompts = {late, held, early},
                                .attention = {"Claude Code's hook is not set up"}};
    // The tray's line holds 60 characters of the summary, and the count of the lines left out.
    const std::string earlyLine = "Bash: " + std::string(53, 'x') + "\u2026 \u00b7 +1 more line";
    EXPECT_EQ(trayToolTip(state, now),
              "Corvane \u2014 Needs attention (0:04)\n" + earlyLine + "\nClaude Code's hook is not set up");
    EXPECT_EQ(titles(statusMenu(state, noTime)),
              (std::vector<std::string>{"Corvane \u00b7 Needs attention", "Claude Code's hook is not set up",
                                        "Bash: make", earlyLine, "---", "Open Dashboard", "Settings\u2026",
                                        "Pause", "---", "Quit Corvane"}));
}

// What needs attention is named in the dashboard's words: the titles of its cards, in their order;
// prompts that wait with no card are said by the state itself, in the first row.
TEST(StatusItemPresentation, AttentionNamesTheDashboardsCards) {
    DashboardPresentation dashboard;
    dashboard.state = DashboardState::attention;
    EXPECT_TRUE(statusAttention(dashboard).empty());
    dashboard.state = DashboardState::paused; // cards stay while paused
    dashboard.issues = {
        DashboardIssue{"codex", "Codex needs attention", "", DashboardRoute::advanced, "Review"},
        DashboardIssue{"claude-hook", "Claude Code's hook is not set up", "", DashboardRoute::advanced,
                       "Set up Claude Code"}};
    EXPECT_EQ(statusAttention(dashboard),
              (std::vector<std::string>{"Codex needs attention", "Claude Code's hook is not set up"}));
}

TEST(LaunchKind, OnlyTheAutostartEntrysArgumentKeepsTheDashboardClosed) {
    struct Case {
        std::vector<std::string> arguments;
        LaunchKind launch;
    } cases[] = {
        {{}, LaunchKind::ordinary},
        {{"--login-item"}, LaunchKind::loginItem},
        {{"--login-items"}, LaunchKind::ordinary},
    };
    for (const auto& [arguments, launch] : cases) {
        EXPECT_EQ(launchKind(arguments), launch);
        EXPECT_EQ(opensDashboardAtLaunch(launchKind(arguments)), launch == LaunchKind::ordinary);
    }
}

} // namespace
} // namespace corvane::statusItemPresentationTests
