#include "app/ui/CoalescedRefresh.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace corvane::coalescedRefreshTests {
namespace {

using namespace std::chrono_literals;
using ui::CoalescedRefresh;
using ui::RefreshPace;

// A shown widget whose refresh counts its runs, paced with a gap on a clock the test moves and
// ended by the test itself.
struct PacedRefresh : ::testing::Test {
    testing::OffscreenApplication application;
    QWidget widget;
    int refreshes = 0;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::function<void()>> gapEnds;
    std::unique_ptr<CoalescedRefresh> refresh;

    void SetUp() override {
        widget.show();
        refresh = std::make_unique<CoalescedRefresh>(
            widget, [this] { ++refreshes; },
            RefreshPace{.gap = 100ms,
                        .wait =
                            [this](std::chrono::milliseconds delay, std::function<void()> ended) {
                                waits.push_back(delay);
                                gapEnds.push_back(std::move(ended));
                            },
                        .now = [this] { return now; }});
    }

    static void turn() { QCoreApplication::sendPostedEvents(); }

    void endGap() {
        ASSERT_FALSE(gapEnds.empty()) << "no gap is running";
        const auto ended = std::move(gapEnds.back());
        gapEnds.pop_back();
        ended();
    }
};

TEST_F(PacedRefresh, TheFirstChangeShowsAtTheNextTurnAndABurstWaitsForTheRestOfTheGap) {
    refresh->request();
    refresh->request();
    EXPECT_EQ(refreshes, 0);
    turn();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(waits.empty()) << "a refresh without a change after it waits for nothing";

    // Many changes 30 ms into the gap: none shows before it ends, then one refresh shows them
    // all, and nothing waits after it.
    now += 30ms;
    for (int change = 0; change < 50; ++change) {
        refresh->request();
        turn();
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{70ms});
    now += 70ms;
    endGap();
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(gapEnds.empty());

    // A change once the gap has passed is shown at the next turn again, without a wait.
    now += 100ms;
    refresh->request();
    turn();
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(waits.size(), 1u);
}

TEST_F(PacedRefresh, AChangeDuringTheGapOfAHiddenWidgetShowsWhenItIsShownAgain) {
    refresh->request();
    turn();
    refresh->request();
    widget.hide();
    endGap();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(gapEnds.empty()) << "a hidden widget starts no gap";
    now += 100ms;
    widget.show();
    turn();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(PacedRefresh, AGapEndingAfterTheRefreshIsGoneDoesNothing) {
    refresh->request();
    turn();
    refresh->request();
    refresh.reset();
    endGap();
    EXPECT_EQ(refreshes, 1);
}

TEST(CoalescedRefresh, WithoutAGapEachTurnWithChangesRefreshesOnce) {
    testing::OffscreenApplication application;
    QWidget widget;
    widget.show();
    int refreshes = 0;
    CoalescedRefresh refresh(widget, [&] { ++refreshes; });
    for (int round = 1; round <= 3; ++round) {
        refresh.request();
        refresh.request();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(refreshes, round);
    }
}

} // namespace
} // namespace corvane::coalescedRefreshTests
