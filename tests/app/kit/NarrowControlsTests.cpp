#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/FittedLabel.hpp"
#include "app/ui/kit/GroupHeaderButton.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

// The kit's controls that keep a narrow page from scrolling sideways: each shows all of its text
// where there is room, and wraps or shortens it, never cutting it at an edge, where there is not.
namespace corvane::narrowControlsTests {
namespace {

constexpr QChar ellipsis(0x2026);

// A check box's label wraps to the width it is given, as high as its lines need, and only its
// longest word sets the least width; its box and its label both toggle it.
TEST(WrappingCheckBox, WrapsItsLabelToTheWidthItIsGivenAndTogglesFromTheLabel) {
    testing::OffscreenApplication qt;
    QWidget page;
    QVBoxLayout layout(&page);
    ui::WrappingCheckBox box("Included allowance confirmed; paid overage is disabled");
    layout.addWidget(&box);
    layout.addStretch(1);
    const QFontMetrics metrics = box.fontMetrics();
    EXPECT_LT(box.minimumSizeHint().width(), metrics.horizontalAdvance("Included allowance confirmed;"));
    EXPECT_GE(box.minimumSizeHint().width(), metrics.horizontalAdvance("confirmed;"));
    EXPECT_GE(box.sizeHint().width(), metrics.horizontalAdvance(box.text()));

    page.resize(box.sizeHint().width() + 40, 200);
    page.show();
    EXPECT_EQ(box.height(), box.sizeHint().height()) << "one line where it fits";

    page.resize(box.minimumSizeHint().width() + 30, 300);
    layout.activate();
    EXPECT_GE(box.height(), 3 * metrics.lineSpacing()) << "wrapped to the narrow width";
    EXPECT_EQ(box.height(), box.heightForWidth(box.width()));
    testing::saveScreenshot(page, "wrapping-check-box-narrow");

    // A press on the last line of the label toggles the box, as one on the box does.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() / 3, box.height() - 4));
    EXPECT_TRUE(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(4, metrics.height() / 2 + 1));
    EXPECT_FALSE(box.isChecked());
}

// A group's heading shows whole at its own width; narrower, it ends in "…" with the whole heading
// as its tooltip, and grows whole again with the room.
TEST(CollapsibleGroup, AHeadingShowsWholeWhereItFitsAndEndsInAnEllipsisWithATooltipWhereItDoesNot) {
    testing::OffscreenApplication qt;
    ui::CollapsibleGroup group("Manual messages & diagnostics", std::make_unique<QWidget>());
    ui::GroupHeaderButton& header = dynamic_cast<ui::GroupHeaderButton&>(group.header());
    group.show();
    header.resize(header.sizeHint());
    EXPECT_EQ(header.shownTitle(), "Manual messages & diagnostics");
    EXPECT_TRUE(header.toolTip().isEmpty());
    EXPECT_EQ(header.text(), "Manual messages && diagnostics") << "an ampersand shows as itself";
    EXPECT_LT(header.minimumSizeHint().width(), header.sizeHint().width());

    header.resize(header.minimumSizeHint().width(), header.height());
    EXPECT_TRUE(header.shownTitle().endsWith(ellipsis)) << header.shownTitle().toStdString();
    EXPECT_TRUE(header.shownTitle().startsWith("Ma")) << header.shownTitle().toStdString();
    EXPECT_EQ(header.toolTip(), "Manual messages & diagnostics");
    EXPECT_EQ(header.accessibleName(), "Manual messages & diagnostics");

    header.resize(header.sizeHint());
    EXPECT_EQ(header.shownTitle(), "Manual messages & diagnostics");
    EXPECT_TRUE(header.toolTip().isEmpty());
}

// A value such as an id may be given a few characters' room: it shortens in its middle, whole in
// its tooltip, rather than holding its row as wide as it once was.
TEST(FittedLabel, AnIdShrinksToTheRoomThereIs) {
    testing::OffscreenApplication qt;
    ui::FittedLabel label;
    const QString id = "00000000-0000-4000-8000-000000000001";
    label.setFullText(id);
    label.show();
    label.resize(label.fontMetrics().horizontalAdvance(id) + 10, 40);
    EXPECT_EQ(label.text(), id);
    label.resize(label.fontMetrics().horizontalAdvance(id) / 2, 40);
    EXPECT_LE(label.minimumSizeHint().width(), label.width());
    EXPECT_TRUE(label.text().contains(ellipsis)) << label.text().toStdString();
    EXPECT_EQ(testing::shownToolTip(label.toolTip()), id.toStdString());
}

} // namespace
} // namespace corvane::narrowControlsTests
