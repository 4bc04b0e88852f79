#include "app/presentation/CountdownPanelPresentation.hpp"
#include "app/presentation/OverviewContent.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/StatusItemPresentation.hpp"
#include "tests/app/PromptFixtures.hpp"

#include <gtest/gtest.h>

namespace corvane::secondsLeftTests {
namespace {

// The panel's ring, the status item and the dashboard's timer all count the seconds left on the
// continuous clock: a step of the wall clock in the middle of a countdown shows none of its hour.
TEST(SecondsLeft, EveryTimerShowsTheCountdownThroughAStepOfTheWallClock) {
    const ClockReading seen{Date{10'000}, 500};
    const ClockReading deadline = seen.advanced(5);
    const LivePrompt prompt =
        testing::livePrompt(testing::hookPrompt("p"), promptPhase::Counting{deadline}, seen);
    const OverviewContent dashboard{.countdowns = {{prompt.id(), "Claude Code · Bash: ls", deadline}}};

    const struct {
        const char* name;
        double step; // seconds the wall clock moved, alone
    } steps[] = {{"back 1 h", -3600}, {"forward 1 h", 3600}};
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        // 2 s into the countdown on the continuous clock.
        ClockReading now = seen.advanced(2);
        now.date = now.date.advanced(step);

        const std::vector<CountdownPanelRow> rows = countdownPanelRows({prompt}, now);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].ring);
        EXPECT_EQ(rows[0].ring->secondsLeft, 3);
        EXPECT_EQ(rows[0].ring->timeLeft, "0:03");
        EXPECT_NEAR(rows[0].ring->remaining, 0.6, 1e-9);

        const StatusItemState status{.dashboard = DashboardState::working, .countingPrompts = {prompt}};
        EXPECT_EQ(statusTitle(status, now), "3");
        EXPECT_EQ(trayToolTip(status, now), "Corvane \u2014 Working (0:03)\nBash: ls");
        EXPECT_EQ(nextStatusChange(status, now), now.advanced(1));
        // The dashboard wakes when its timer next shows a second less: in 1 s.
        EXPECT_EQ(dashboard.nextChange(now), now.date.advanced(1));
    }
}

} // namespace
} // namespace corvane::secondsLeftTests
