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

// A shown widget whose refresh counts its runs, paced with a gap the test ends itself.
struct PacedRefresh : ::testing::Test {
    testing::OffscreenApplication application;
    QWidget widget;
    int refreshes = 0;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::function<void()>> gapEnds;
    std::unique_ptr<CoalescedRefresh> refresh;

    void SetUp() override {
        widget.show();
        refresh = std::make_unique<CoalescedRefresh>(
            widget, [this] { ++refreshes; },
            RefreshPace{.gap = 100ms,
                        .wait = [this](std::chrono::milliseconds delay, std::function<void()> ended) {
                            waits.push_back(delay);
                            gapEnds.push_back(std::move(ended));
                        }});
    }

    static void turn() { QCoreApplication::sendPostedEvents(); }

    void endGap() {
        ASSERT_FALSE(gapEnds.empty()) << "no gap is running";
        const auto ended = std::move(gapEnds.back());
        gapEnds.pop_back();
        ended();
    }
};

TEST_F(PacedRefresh, TheFirstChangeShowsAtTheNextTurnAndABurstWaitsForTheGapsEnd) {
    refresh->request();
    refresh->request();
    EXPECT_EQ(refreshes, 0);
    turn();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{100ms});

    // Many changes during the gap: none shows before it ends, then one refresh shows them all,
    // and another gap follows it.
    for (int change = 0; change < 50; ++change) {
        refresh->request();
        turn();
    }
    EXPECT_EQ(refreshes, 1);
    endGap();
    EXPECT_EQ(refreshes, 2);
    ASSERT_EQ(gapEnds.size(), 1u);

    // A gap without changes ends quietly, and the next change is shown at the next turn again.
    endGap();
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(gapEnds.empty());
    refresh->request();
    turn();
    EXPECT_EQ(refreshes, 3);
}

TEST_F(PacedRefresh, AChangeDuringTheGapOfAHiddenWidgetShowsWhenItIsShownAgain) {
    refresh->request();
    turn();
    refresh->request();
    widget.hide();
    endGap();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(gapEnds.empty()) << "a hidden widget starts no gap";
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
