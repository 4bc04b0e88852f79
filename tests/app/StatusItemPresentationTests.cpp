#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/LaunchKind.hpp"
#include "app/presentation/StatusItemPresentation.hpp"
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
    const StatusItemState state{.countingPrompts = {counting("b", 9), counting("a", 3.5)}};

    EXPECT_EQ(statusIcon(state), StatusIcon::counting);
    EXPECT_EQ(statusTitle(state, now), "4");
    EXPECT_EQ(statusToolTip(state), "Corvane \u2014 Running");
    EXPECT_EQ(trayToolTip(state, now), "Corvane \u2014 Running (4 s)\nBash: ls");
    EXPECT_TRUE(statusTimerRuns(state));
    EXPECT_EQ(statusTitle(state, now.advanced(1)), "3");
    EXPECT_EQ(statusTitle(state, now.advanced(3.4)), "1");
    // A deadline already passed shows 0, never a negative count.
    EXPECT_EQ(statusTitle(state, now.advanced(60)), "0");
}

TEST(StatusItemPresentation, TheIconFollowsTheFirstStateThatApplies) {
    const std::vector<LivePrompt> oneCounting{counting("a", 4.2)};
    const std::vector<LivePrompt> heldOnly{prompt("h", promptPhase::Held{holdReason::Paused{}})};
    struct Case {
        const char* name;
        StatusItemState state;
        StatusIcon icon;
        std::string title;
    } cases[] = {
        {"paused wins over counting",
         {.paused = true, .countingPrompts = oneCounting},
         StatusIcon::paused,
         "5"},
        {"paused with nothing counting", {.paused = true, .needsAttention = true}, StatusIcon::paused, ""},
        {"counting wins over attention",
         {.countingPrompts = oneCounting, .needsAttention = true},
         StatusIcon::counting,
         "5"},
        {"the dashboard asks for attention", {.needsAttention = true}, StatusIcon::attention, ""},
        {"a held prompt does not count down", {.countingPrompts = heldOnly}, StatusIcon::running, ""},
        {"all is well", {}, StatusIcon::running, ""},
    };
    for (const auto& [name, state, icon, title] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(statusIcon(state), icon);
        EXPECT_EQ(statusTitle(state, now), title);
        EXPECT_EQ(statusTimerRuns(state), !title.empty());
    }
}

TEST(StatusItemPresentation, PausedMenuOffersResumeAndDisablesEveryCommandWhileStopping) {
    const std::vector<std::string> expected{
        "Corvane \u00b7 Paused", "---", "Open Dashboard", "Settings\u2026", "Resume", "---", "Quit Corvane"};
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stopping" : "running");
        const StatusItemState state{.paused = true, .stopping = stopping, .dashboardAvailable = true};
        const auto rows = statusMenu(state, noTime);
        ASSERT_EQ(titles(rows), expected);
        EXPECT_EQ(statusIcon(state), StatusIcon::paused);
        EXPECT_EQ(statusTitle(state, now), "");
        EXPECT_EQ(statusToolTip(state), "Corvane \u2014 Paused");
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
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Corvane \u00b7 Running", "---", "Open Dashboard",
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
    early.prompt.moreLines = 1;
    LivePrompt held = prompt("held", promptPhase::Held{holdReason::Paused{}});
    const StatusItemState state{.countingPrompts = {late, held, early},
                                .needsAttention = true,
                                .attention = {"Claude Code's hook is not set up"}};
    // The tray's line holds 60 characters of the summary, and the count of the lines left out.
    const std::string earlyLine = "Bash: " + std::string(53, 'x') + "\u2026 \u00b7 +1 more line";
    EXPECT_EQ(trayToolTip(state, now),
              "Corvane \u2014 Running (4 s)\n" + earlyLine + "\nClaude Code's hook is not set up");
    EXPECT_EQ(titles(statusMenu(state, noTime)),
              (std::vector<std::string>{"Corvane \u00b7 Running", "Claude Code's hook is not set up",
                                        "Bash: make", earlyLine, "---", "Open Dashboard", "Settings\u2026",
                                        "Pause", "---", "Quit Corvane"}));
}

TEST(StatusItemPresentation, AttentionIsTheDashboardsCardsOrItsState) {
    DashboardPresentation dashboard;
    dashboard.state = DashboardState::ready;
    EXPECT_FALSE(statusAttention(dashboard).needed);
    dashboard.state = DashboardState::attention; // prompts wait for the user, with no card
    EXPECT_EQ(statusAttention(dashboard).titles, std::vector<std::string>{"Needs attention"});
    EXPECT_TRUE(statusAttention(dashboard).needed);
    dashboard.state = DashboardState::paused; // cards stay while paused
    dashboard.issues = {
        DashboardIssue{"codex", "Codex needs attention", "", DashboardRoute::advanced, "Review"},
        DashboardIssue{"claude-hook", "Claude Code's hook is not set up", "", DashboardRoute::advanced,
                       "Set up Claude Code"}};
    EXPECT_EQ(statusAttention(dashboard).titles,
              (std::vector<std::string>{"Codex needs attention", "Claude Code's hook is not set up"}));
    EXPECT_TRUE(statusAttention(dashboard).needed);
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
