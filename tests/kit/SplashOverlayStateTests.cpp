/*
 * Walks the overlay's state from showing through fading to gone by moving a manual clock and
 * calling update(). appeared() starts the delay, secondsUntilUpdate() tells how long to wait
 * before the next update(), or nothing when no wait is running, and update() moves the phase on
 * once that time has passed. disappeared() ends the wait but leaves the phase as it was.
 */
#include "domain/core/Clock.hpp"
#include "kit/SplashOverlayState.hpp"
#include "tests/support/ManualClock.hpp"

#include <gtest/gtest.h>

namespace corvane::splashOverlayStateTests {
namespace {

using Phase = SplashOverlayState::Phase;

struct SplashFixture : ::testing::Test {
    testing::ManualClock clock;
    bool reduceMotion = false;
    int motionQuestions = 0;

    // The callback reads reduceMotion only when it is asked, so a test may set the flag before or
    // after this call. It captures the fixture, which must outlive the returned state.
    SplashOverlayState make(bool isEnabled = true) {
        return SplashOverlayState(clock, 1.5, isEnabled, [this] {
            ++motionQuestions;
            return reduceMotion;
        });
    }
};

TEST_F(SplashFixture, StaysFullyVisibleForTheDelayThenFadesThenIsGoneForGood) {
    auto splash = make();
    splash.appeared();
    EXPECT_EQ(splash.secondsUntilUpdate(), 1.5);

    // Times in binary fractions, so that the clock's sums are exact.
    clock.advance(1.375);
    EXPECT_EQ(splash.update(), Phase::showing);
    EXPECT_EQ(splash.secondsUntilUpdate(), 0.125);
    EXPECT_EQ(motionQuestions, 0);

    clock.advance(0.125);
    EXPECT_EQ(splash.update(), Phase::fading);
    EXPECT_EQ(motionQuestions, 1); // asked when the delay ends
    EXPECT_TRUE(splash.isShown());
    EXPECT_NEAR(*splash.secondsUntilUpdate(), SplashOverlayState::fadeSeconds, 1e-9);

    // At 0.25 seconds the fade still runs and at 0.28125 it is over, which puts its length between
    // the two.
    clock.advance(0.25);
    EXPECT_EQ(splash.update(), Phase::fading);
    clock.advance(0.03125);
    EXPECT_EQ(splash.update(), Phase::gone);
    EXPECT_FALSE(splash.isShown());
    EXPECT_FALSE(splash.secondsUntilUpdate());

    // Gone is final: appearing again starts nothing.
    splash.appeared();
    clock.advance(10);
    EXPECT_EQ(splash.update(), Phase::gone);
    EXPECT_FALSE(splash.secondsUntilUpdate());
}

TEST_F(SplashFixture, TheDelayCountsOnTheContinuousClockThroughASleep) {
    auto splash = make();
    splash.appeared();
    clock.sleep(2); // uptime stands still; the continuous clock moves on
    // Two seconds are more than the delay and the fade together, yet this one update() stops at
    // fading and does not go on to gone.
    EXPECT_EQ(splash.update(), Phase::fading);
}

TEST_F(SplashFixture, WithReducedMotionItVanishesAtTheDelayWithoutFading) {
    reduceMotion = true;
    auto splash = make();
    splash.appeared();
    clock.advance(1.5);
    EXPECT_EQ(splash.update(), Phase::gone);
    EXPECT_FALSE(splash.isShown());
}

TEST_F(SplashFixture, DisabledItIsNeverShownAndNeverWaits) {
    auto splash = make(false);
    EXPECT_FALSE(splash.isShown());
    splash.appeared();
    EXPECT_FALSE(splash.secondsUntilUpdate());
    clock.advance(5);
    splash.update();
    EXPECT_FALSE(splash.isShown());
    // The question about motion comes when a delay ends, and a disabled splash has no delay.
    EXPECT_EQ(motionQuestions, 0);
}

TEST_F(SplashFixture, DisappearingStopsTheWaitAndAppearingAgainStartsItOverFromTheDelay) {
    auto splash = make();
    splash.appeared();
    clock.advance(1);
    splash.disappeared();
    EXPECT_FALSE(splash.secondsUntilUpdate());
    // No wait is running, so even more time than the delay leaves the phase alone.
    clock.advance(5);
    EXPECT_EQ(splash.update(), Phase::showing);

    splash.appeared();
    clock.advance(1.5);
    EXPECT_EQ(splash.update(), Phase::fading);

    // Cut short while fading, it stays fading and waits the whole delay again.
    splash.disappeared();
    splash.appeared();
    clock.advance(1.375);
    EXPECT_EQ(splash.update(), Phase::fading);
    // 1.5 - 1.375 = 0.125: the new wait is measured against the delay, not against what was left
    // of the fade. When it ends, a new fade begins, which the 0.5 seconds below outlast.
    EXPECT_EQ(splash.secondsUntilUpdate(), 0.125);
    clock.advance(0.125);
    EXPECT_EQ(splash.update(), Phase::fading);
    clock.advance(0.5);
    EXPECT_EQ(splash.update(), Phase::gone);
}

TEST(SplashOverlayState, LetsClicksThroughOnceTheOpacityIsDownToOneHundredth) {
    EXPECT_TRUE(SplashOverlayState::takesClicks(1.0));
    EXPECT_TRUE(SplashOverlayState::takesClicks(0.0101));
    // The limit itself already lets clicks through; only an opacity above 0.01 takes them.
    EXPECT_FALSE(SplashOverlayState::takesClicks(0.01));
    EXPECT_FALSE(SplashOverlayState::takesClicks(0.0));
}

} // namespace
} // namespace corvane::splashOverlayStateTests
