/*
 * Covers a real window with a splash whose delay runs on a hand-advanced clock, and checks its
 * phase, its fade and what a click would reach. A test calls open(), advances the clock and calls
 * step() itself, so no check waits for real time. The fake motion preference decides whether there
 * is a fade, and counts how often it is asked.
 */
#include "app/ui/kit/SplashOverlay.hpp"
#include "domain/core/Clock.hpp"
#include "tests/app/FakeMotionPreference.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/support/ManualClock.hpp"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvane::splashOverlayTests {
namespace {

using Phase = SplashOverlayState::Phase;

// A window with a button, covered by a splash for 1.5 s of a manual clock.
struct SplashOverlayFixture : ::testing::Test {
    // First, because widgets need a living application; clock and motion also precede the window,
    // so they outlive the overlay that is given references to them.
    testing::OffscreenApplication application;
    testing::ManualClock clock;
    testing::FakeMotionPreference motion;
    QWidget window;
    // A child declared after its parent is destroyed before it and leaves the parent's list, so
    // the window does not delete it a second time.
    QPushButton button{"Behind the splash", &window};
    // Null until open(), which each test calls before using it.
    ui::SplashOverlay* overlay = nullptr;

    void open(bool isEnabled = true) {
        button.setGeometry(20, 20, 200, 40);
        auto content = std::make_unique<QLabel>("Corvane");
        content->setAlignment(Qt::AlignCenter);
        QFont font = content->font();
        font.setPixelSize(36);
        content->setFont(font);
        overlay = &ui::addSplashOverlay(window, std::move(content), 1.5, isEnabled, clock, motion);
        // Resized only after the overlay is added, so the test that compares geometries also shows
        // that the overlay follows the window's size.
        window.resize(400, 240);
        window.show();
    }

    // What a click at the button's centre would reach.
    QWidget* clickTarget() const { return window.childAt(button.geometry().center()); }
};

TEST_F(SplashOverlayFixture, CoversTheWindowForTheDelayThenFadesAndIsGoneForGood) {
    open();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_TRUE(overlay->isWaiting());
    EXPECT_NE(clickTarget(), &button);
    testing::saveScreenshot(window, "splash-showing");

    // Early steps change nothing.
    clock.advance(1.25);
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::showing);
    EXPECT_EQ(overlay->fade().state(), QAbstractAnimation::Stopped);

    // 1.25 + 0.25 reaches the 1.5 s delay exactly.
    clock.advance(0.25);
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::fading);
    QPropertyAnimation& fade = overlay->fade();
    EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade.duration(), 280);
    EXPECT_EQ(fade.endValue().toDouble(), 0.0);
    EXPECT_EQ(fade.easingCurve(), ui::SplashOverlay::fadeCurve());
    EXPECT_GT(fade.easingCurve().valueForProgress(0.5), 0.5); // quick at first

    // Followed frame by frame: clicks pass once the opacity is down to 0.01.
    fade.pause();
    // Halfway through the 280 ms. While paused, the fade moves only by setCurrentTime(), so the
    // opacity cannot change between two checks.
    fade.setCurrentTime(140);
    EXPECT_NE(clickTarget(), &button);
    testing::saveScreenshot(window, "splash-fading");
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    int time = 140;
    // The bound at 280 ends the loop even if the opacity stays high, and the check below then
    // fails instead of hanging.
    while (effect->opacity() > 0.01 && time < 280)
        fade.setCurrentTime(++time);
    EXPECT_LE(effect->opacity(), 0.01);
    EXPECT_EQ(clickTarget(), &button);
    // One millisecond back is above the threshold, and the overlay takes clicks again.
    fade.setCurrentTime(time - 1);
    EXPECT_GT(effect->opacity(), 0.01);
    EXPECT_NE(clickTarget(), &button);

    // 0.3 s is longer than the 0.28 s fade.
    clock.advance(0.3);
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::gone);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->isWaiting());
    EXPECT_EQ(clickTarget(), &button);

    // Gone for good, even when the window is shown again.
    window.hide();
    window.show();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(motion.questions, 1);
}

TEST_F(SplashOverlayFixture, WithReducedMotionItVanishesAtTheDelayWithoutAFade) {
    motion.reduce = true;
    open();
    clock.advance(1.5);
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::gone);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->fade().state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(clickTarget(), &button);
}

TEST_F(SplashOverlayFixture, DisabledItNeverShowsAndStartsNoTimer) {
    open(false);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->isWaiting());
    EXPECT_EQ(clickTarget(), &button);
    window.hide();
    window.show();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->isWaiting());
    EXPECT_EQ(motion.questions, 0);
}

TEST_F(SplashOverlayFixture, HidingTheWindowStopsTheWaitWhichStartsOverWhenItReturns) {
    open();
    clock.advance(1);
    window.hide();
    EXPECT_FALSE(overlay->isWaiting());
    clock.advance(1);
    window.show();
    EXPECT_TRUE(overlay->isWaiting());
    // 2 s have passed since open(), more than the delay, but none since the window came back, so
    // the splash still shows.
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::showing);
    clock.advance(1.5);
    overlay->step();
    EXPECT_EQ(overlay->phase(), Phase::fading);
}

} // namespace
} // namespace corvane::splashOverlayTests
