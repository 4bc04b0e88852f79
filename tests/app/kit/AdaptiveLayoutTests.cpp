/*
 * Checks the geometry that three width-dependent kit widgets give their children: a wrapping row,
 * a container that limits the width of its content, and a card grid. Each test builds real widgets
 * under an offscreen application, sets a width, activates the layout and compares the resulting
 * positions and sizes with worked numbers. Some also save screenshots of the result.
 */
#include "app/ui/kit/AdaptiveCardGrid.hpp"
#include "app/ui/kit/FlowRow.hpp"
#include "app/ui/kit/ReadableContentContainer.hpp"
#include "app/ui/kit/StatusBadge.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/kit/KitTestSupport.hpp"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <set>

namespace corvane::adaptiveLayoutTests {
namespace {

TEST(FlowRow, PlacesWidgetsAtTheRectanglesOfTheRowsLayout) {
    // Qt needs an application object before the first widget is made. Declared first, it is also
    // destroyed last, after the widgets below.
    testing::OffscreenApplication application;
    QWidget window;
    // Declared after the window, the row is destroyed before it, so the window never tries to
    // delete a child that lives on the stack.
    ui::FlowRow row(10, &window);
    row.setContentsMargins(4, 6, 4, 6);
    const std::vector<QSize> sizes{{60, 20}, {60, 30}, {60, 20}, {300, 40}, {50, 15}};
    std::vector<QWidget*> boxes;
    std::vector<LayoutChild> children;
    for (const QSize size : sizes) {
        auto box = std::make_unique<testing::SizedBox>(size);
        box->setAutoFillBackground(true);
        box->setStyleSheet("background: #4a90d9;");
        boxes.push_back(box.get());
        row.addWidget(box.release());
        // The size is captured by value because the loop variable is gone by the time place()
        // calls this. The proposed width is ignored, so the fourth child asks for 300 even where
        // 200 is available.
        children.push_back([size](std::optional<double>) {
            return LayoutSize{1.0 * size.width(), 1.0 * size.height()};
        });
    }
    window.resize(208, 200);
    window.show();
    // Lays the widgets out at once instead of waiting for the event loop, so their geometry can be
    // read straight away.
    row.activate();

    // 200 wide inside the margins: three children fit exactly, the wide one is shrunk onto its
    // own line, the last starts another.
    const auto expected = FlowRowLayout(10).place(LayoutRect{4, 6, 200, 188}, children);
    // An assertion rather than an expectation, since the loop indexes both lists.
    ASSERT_EQ(expected.size(), boxes.size());
    for (std::size_t index = 0; index < boxes.size(); ++index) {
        SCOPED_TRACE(index);
        const LayoutRect& frame = expected[index];
        EXPECT_EQ(boxes[index]->geometry(),
                  QRect(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                        static_cast<int>(frame.height)));
    }
    // The first line is 60 * 3 + 2 * 10 = 200 wide and 30 high, so the second starts at 6 + 30 +
    // 10 = 46, where the 300 wide box is cut to 200.
    EXPECT_EQ(boxes[3]->geometry(), QRect(4, 46, 200, 40));
    EXPECT_EQ(row.heightForWidth(208), 6 + 30 + 10 + 40 + 10 + 15 + 6);
    // The preferred size puts all five boxes on one line: their widths plus four gaps and the side
    // margins, and the height of the tallest box plus the top and bottom margins.
    EXPECT_EQ(row.sizeHint(), QSize(4 + 60 * 3 + 300 + 50 + 4 * 10 + 4, 6 + 40 + 6));
    testing::saveScreenshot(window, "flow-row");

    // A hidden widget takes no room.
    boxes[0]->hide();
    row.activate();
    EXPECT_EQ(boxes[1]->geometry().topLeft(), QPoint(4, 6));
}

TEST(FlowRow, WrapsBadgesInAWindowAndFollowsItsWidth) {
    testing::OffscreenApplication application;
    QWidget window;
    QVBoxLayout outer(&window);
    auto rowHost = std::make_unique<QWidget>();
    ui::FlowRow row(6, rowHost.get());
    row.setContentsMargins(0, 0, 0, 0);
    for (const char* text : {"Claude Code", "Cursor", "Codex", "Installed", "Needs review", "Paused"})
        row.addWidget(std::make_unique<ui::StatusBadge>(text, ui::StatusBadge::Style::accent).release());
    QWidget* host = rowHost.get();
    outer.addWidget(rowHost.release());
    // The stretch takes the spare height, so the host is only as tall as its wrapped lines need
    // and its height can be compared between widths.
    outer.addStretch(1);
    window.resize(180, 200);
    window.show();
    outer.activate();
    const int narrow = host->height();
    testing::saveScreenshot(window, "flow-row-badges-narrow");
    window.resize(600, 200);
    outer.activate();
    // Badge widths depend on the font, so only the order of the two heights is checked, not exact
    // values.
    EXPECT_LT(host->height(), narrow);
    testing::saveScreenshot(window, "flow-row-badges-wide");
}

// A content widget that fills the width it gets.
std::unique_ptr<QWidget> fillingContent() {
    auto content = std::make_unique<QFrame>();
    content->setFrameShape(QFrame::Box);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // This is the height of 50 in the expected rectangles below, as the stretch under the
    // container takes the rest of the window.
    content->setMinimumHeight(50);
    return content;
}

TEST(ReadableContentContainer, KeepsContentAtTheMaximumWidthWithinItsPadding) {
    testing::OffscreenApplication application;
    // At 1000 the content stops at 720 and is centred: (1000 - 720) / 2 = 140. At 500 the padding
    // decides: 24 a side leaves 452, the compact 16 leaves 468, and an explicit 10 overrides the
    // compact value and leaves 480.
    const struct {
        const char* name;
        int width;
        std::optional<double> padding;
        std::optional<SizeClass> sizeClass;
        QRect content;
    } cases[] = {
        {"wide", 1000, std::nullopt, std::nullopt, QRect(140, 0, 720, 50)},
        {"narrow", 500, std::nullopt, std::nullopt, QRect(24, 0, 452, 50)},
        {"regular", 500, std::nullopt, SizeClass::regular, QRect(24, 0, 452, 50)},
        {"compact", 500, std::nullopt, SizeClass::compact, QRect(16, 0, 468, 50)},
        {"padded", 500, 10.0, SizeClass::compact, QRect(10, 0, 480, 50)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QWidget window;
        QVBoxLayout layout(&window);
        layout.setContentsMargins(0, 0, 0, 0);
        auto container =
            std::make_unique<ui::ReadableContentContainer>(fillingContent(), 720, testCase.padding);
        container->setSizeClass(testCase.sizeClass);
        ui::ReadableContentContainer& readable = *container;
        layout.addWidget(container.release());
        layout.addStretch(1);
        window.resize(testCase.width, 200);
        window.show();
        layout.activate();
        EXPECT_EQ(readable.content().geometry(), testCase.content);
        if (testCase.width == 1000)
            testing::saveScreenshot(window, "readable-content-wide");
    }
}

TEST(ReadableContentContainer, ContentOfItsOwnWidthIsPlacedByTheAlignment) {
    testing::OffscreenApplication application;
    for (const auto& [alignment, left] : {std::pair{Qt::AlignLeft, 24}, std::pair{Qt::AlignHCenter, 24 + 310},
                                          std::pair{Qt::AlignRight, 24 + 620}}) {
        SCOPED_TRACE(left);
        ui::ReadableContentContainer container(std::make_unique<testing::SizedBox>(QSize(100, 30)), 720,
                                               std::nullopt, alignment);
        // 768 is 720 plus 24 on each side, so the content area starts at 24 and leaves 720 - 100 =
        // 620 free for the alignment: none of it, half or all goes to the left.
        container.resize(768, 100);
        container.show();
        container.layout()->activate();
        EXPECT_EQ(container.content().geometry(), QRect(left, 0, 100, 30));
    }
}

TEST(AdaptiveCardGrid, ShowsAsManyColumnsAsFitAtEachWidth) {
    testing::OffscreenApplication application;
    // With gaps of 12, two columns in 700 are (700 - 12) / 2 = 344 wide, and three in 1000 are 976
    // / 3, cut to 325. At 1600 there are still three, and 3 * 392 + 2 * 12 takes up only 1200.
    const struct {
        int width;
        int columns;
        int cardWidth;
    } cases[] = {{280, 1, 280}, {700, 2, 344}, {1000, 3, 325}, {1600, 3, 392}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.width);
        QWidget window;
        QVBoxLayout layout(&window);
        layout.setContentsMargins(0, 0, 0, 0);
        auto owned = std::make_unique<ui::AdaptiveCardGrid>();
        ui::AdaptiveCardGrid& grid = *owned;
        std::vector<QWidget*> cards;
        for (int index = 0; index < 5; ++index) {
            auto card = std::make_unique<QLabel>(QString("Card %1").arg(index + 1));
            card->setFrameShape(QFrame::Box);
            card->setAlignment(Qt::AlignCenter);
            card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The taller second card shares the first row only when there are two or more columns,
            // which is why the expected row top below differs for one column.
            card->setFixedHeight(index == 1 ? 90 : 60);
            cards.push_back(card.get());
            grid.addCard(std::move(card));
        }
        layout.addWidget(owned.release());
        layout.addStretch(1);
        window.resize(testCase.width, 400);
        window.show();
        layout.activate();

        EXPECT_EQ(grid.columnCount(), testCase.columns);
        std::set<int> columnLefts;
        for (const QWidget* card : cards) {
            columnLefts.insert(card->x());
            EXPECT_EQ(card->width(), testCase.cardWidth);
        }
        // Cards in the same column share a left edge, so the distinct edges count the columns
        // really laid out, independently of columnCount().
        EXPECT_EQ(static_cast<int>(columnLefts.size()), testCase.columns);
        // The second row starts below the tallest card of the first.
        const int secondRowTop = cards[static_cast<std::size_t>(testCase.columns)]->y();
        EXPECT_EQ(secondRowTop, (testCase.columns > 1 ? 90 : 60) + 12);
        EXPECT_EQ(grid.height(), grid.heightForWidth(testCase.width));
        testing::saveScreenshot(window, "card-grid-" + std::to_string(testCase.width));
    }
}

} // namespace
} // namespace corvane::adaptiveLayoutTests
