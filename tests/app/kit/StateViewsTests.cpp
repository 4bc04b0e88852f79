/*
 * Shows the empty-state and loading views off screen and reads back their child widgets: which
 * labels are visible, in what order, and with what text and format. The texts contain markup or
 * may be empty, to pin down that tags appear literally and that an empty message takes no label.
 */
#include "app/ui/kit/EmptyStateView.hpp"
#include "app/ui/kit/LoadingStateView.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace corvane::stateViewsTests {
namespace {

// The labels of the view that are on screen, top to bottom.
std::vector<QLabel*> shownLabels(const QWidget& view) {
    std::vector<QLabel*> labels;
    // The search covers nested children too. A label counts as visible only once its window is
    // shown, so show() comes before this call.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->isVisible())
            labels.push_back(label);
    // y() is relative to a label's own parent, so this is the order on screen for labels that
    // share one.
    std::ranges::sort(labels, {}, [](const QLabel* label) { return label->y(); });
    return labels;
}

TEST(EmptyStateView, ShowsTheSymbolTheTitleAndOnlyAMessageThatIsNotEmpty) {
    testing::OffscreenApplication application;
    const QString title = "No <b>prompts</b> yet";
    ui::EmptyStateView bare(title, "", "tray");
    bare.resize(360, 260);
    bare.show();
    const auto bareLabels = shownLabels(bare);
    // The symbol is a label too, so it and the title make two. A mismatch ends the test here,
    // before the indexing below.
    ASSERT_EQ(bareLabels.size(), 2u);
    EXPECT_FALSE(bareLabels[0]->pixmap().isNull());
    EXPECT_EQ(bareLabels[0]->pixmap().width(), ui::EmptyStateView::symbolSize);
    EXPECT_EQ(bareLabels[1]->text(), title);
    // text() returns the string as it was set in any format; this check is what shows that the
    // tags are not interpreted.
    EXPECT_EQ(bareLabels[1]->textFormat(), Qt::PlainText);
    // Centred across the view.
    EXPECT_NEAR(bareLabels[1]->geometry().center().x(), bare.rect().center().x(), 1);
    testing::saveScreenshot(bare, "empty-state-without-message");

    const QString message = "Prompts that agents ask appear here while they count down.";
    ui::EmptyStateView full(title, message, "tray");
    full.resize(360, 260);
    full.show();
    const auto fullLabels = shownLabels(full);
    ASSERT_EQ(fullLabels.size(), 3u);
    EXPECT_EQ(fullLabels[2]->text(), message);
    EXPECT_EQ(fullLabels[2]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(fullLabels[2]->wordWrap());
    EXPECT_EQ(fullLabels[2]->contentsMargins().left(), 32);
    testing::saveScreenshot(full, "empty-state-with-message");
}

TEST(LoadingStateView, ShowsABusyIndicatorAboveItsMessage) {
    testing::OffscreenApplication application;
    ui::LoadingStateView view("Reading <i>sessions</i>…");
    view.resize(360, 200);
    view.show();
    const auto* indicator = view.findChild<QProgressBar*>();
    // Stops the test before a missing bar would be dereferenced.
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->minimum(), indicator->maximum()); // busy, no progress
    const auto labels = shownLabels(view);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text(), "Reading <i>sessions</i>…");
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_GT(labels[0]->y(), indicator->y());
    testing::saveScreenshot(view, "loading-state");
}

} // namespace
} // namespace corvane::stateViewsTests
