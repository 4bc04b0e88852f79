/*
 * Drives the notice through a real SaveFailureTracker and a shown offscreen window. A write that
 * throws is handed to the tracker, which makes the notice visible; clicks on its button then run
 * the same write again until it succeeds and the notice hides. A separate test covers a layout
 * with no window to attach to.
 */
#include "app/ui/SaveFailureNotice.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/support/RecordingLogger.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvane::saveFailureNoticeTests {
namespace {

struct SaveFailureNoticeFixture : ::testing::Test {
    // Declared first so that it is constructed before the widgets below and destroyed after them,
    // as Qt requires of the application object.
    testing::OffscreenApplication application;
    SaveFailureTracker tracker{[] { return std::chrono::system_clock::time_point{}; },
                               std::make_shared<testing::RecordingLogger>()};
    QWidget window;
    QVBoxLayout layout{&window};
    // The layout makes this a child of the window. Being declared after the window, it is
    // destroyed first and detaches itself, so the window never deletes it.
    QLabel content{"The dashboard"};
    ui::SaveFailureNotice* notice = nullptr;

    void SetUp() override {
        layout.addWidget(&content, 1);
        notice = &ui::attachSaveFailureNotice(layout, tracker);
        window.resize(640, 400);
        // isVisible() is false for any child of a hidden window, so the visibility checks mean
        // something only once this is shown.
        window.show();
    }

    QPushButton& retryButton() { return *window.findChild<QPushButton*>("save-failure-retry"); }
};

TEST_F(SaveFailureNoticeFixture, IsShownWhileAFailureIsPendingAndTryAgainRetriesTheWrite) {
    EXPECT_EQ(notice->objectName(), "save-failure-notice");
    EXPECT_EQ(notice->parentWidget(), &window);
    EXPECT_FALSE(notice->isVisible());

    // A write that fails twice and then succeeds.
    int runs = 0;
    EXPECT_FALSE(tracker.attempt([&runs] {
        // Run 1 is the attempt and run 2 the first click, both throwing; run 3, the second click,
        // gets through.
        if (++runs < 3)
            throw std::runtime_error("The disk is full.");
    }));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(retryButton().text(), "Try Again");
    std::vector<QString> texts;
    for (const QLabel* label : notice->findChildren<QLabel*>())
        texts.push_back(label->text());
    EXPECT_NE(std::ranges::find(texts, "Your last change wasn't saved"), texts.end());
    EXPECT_NE(std::ranges::find(texts,
                                "It could be lost if the app closes. Try again, and if it keeps failing, "
                                "check that the device has free storage."),
              texts.end());
    // The notice sits below the content.
    EXPECT_GE(notice->geometry().top(), content.geometry().bottom());
    testing::saveScreenshot(window, "save-failure-notice");

    QTest::mouseClick(&retryButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(notice->isVisible());

    QTest::mouseClick(&retryButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(tracker.failure());
    EXPECT_FALSE(notice->isVisible());
}

TEST(SaveFailureNotice, NeedsALayoutThatBelongsToAWindow) {
    testing::OffscreenApplication application;
    SaveFailureTracker tracker{[] { return std::chrono::system_clock::time_point{}; },
                               std::make_shared<testing::RecordingLogger>()};
    // Has no parent widget, unlike the fixture's layout.
    QVBoxLayout loose;
    EXPECT_THROW(ui::attachSaveFailureNotice(loose, tracker), std::invalid_argument);
}

} // namespace
} // namespace corvane::saveFailureNoticeTests
