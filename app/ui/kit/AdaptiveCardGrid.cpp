/*
 * Shows cards through a Qt layout that leaves the arithmetic of columns and rows to
 * AdaptiveGridLayout. The layout asks one grid object both for the height at a given width and for
 * the cards' frames, so the two follow the same rules. The widget reads that same object to tell
 * its column count.
 */
#include "app/ui/kit/AdaptiveCardGrid.hpp"

#include "app/ui/kit/ItemListLayout.hpp"

#include <QWidgetItem>
#include <algorithm>
#include <cmath>

namespace corvane::ui {

// Places the cards as the grid's rules say.
class AdaptiveCardGridLayout final : public ItemListLayout {
public:
    AdaptiveCardGridLayout(const AdaptiveGridLayout& grid, QWidget* parent)
        : ItemListLayout(parent)
        , grid_(grid) {
        setContentsMargins(0, 0, 0, 0);
    }

    const AdaptiveGridLayout& grid() const { return grid_; }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const LayoutSize size = grid_.sizeThatFits(contentsWidth(width), layoutChildren(shownItems()));
        // Rounded up, so that a height of 120.2 becomes 121 and the last row is not cut.
        return withMargins(QSize(0, static_cast<int>(std::ceil(size.height)))).height();
    }
    // One column of cards at the minimum width.
    QSize sizeHint() const override {
        return withMargins(toSize(grid_.sizeThatFits(std::nullopt, layoutChildren(shownItems()))));
    }
    // The cards set no floor here, so the grid can be made narrower than the one column of its
    // size hint.
    QSize minimumSize() const override { return withMargins(QSize(0, 0)); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const std::vector<QLayoutItem*> items = shownItems();
        const std::vector<LayoutRect> frames =
            grid_.place(toLayoutRect(contentsRect(rect)), layoutChildren(items));
        // Frames are matched to items by index, so both must come from the same list.
        for (std::size_t index = 0; index < items.size(); ++index)
            items[index]->setGeometry(toRect(frames[index]));
    }

private:
    AdaptiveGridLayout grid_;
};

AdaptiveCardGrid::AdaptiveCardGrid(double minimumCardWidth, double maximumCardWidth, double spacing,
                                   QWidget* parent)
    : QWidget(parent)
    , layout_(std::make_unique<AdaptiveCardGridLayout>(
          AdaptiveGridLayout(minimumCardWidth, maximumCardWidth, spacing), this)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here because the header only declares the layout's class, and unique_ptr needs the
// complete type to delete it.
AdaptiveCardGrid::~AdaptiveCardGrid() = default;

void AdaptiveCardGrid::addCard(std::unique_ptr<QWidget> card) {
    // The grid becomes the card's parent, and so its owner.
    layout_->addWidget(card.release());
}

int AdaptiveCardGrid::columnCount() const {
    // Beyond the frame's greatest width a wider widget gains no columns.
    const double frameWidth = std::min<double>(contentsRect().width(), AdaptiveGridLayout::frameMaxWidth);
    return layout_->grid().columnCount(frameWidth);
}

} // namespace corvane::ui
