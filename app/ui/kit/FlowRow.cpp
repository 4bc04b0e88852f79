/*
 * Answers Qt's size questions and places the items by running the shown ones through one
 * FlowRowLayout, so that measuring and placing follow the same spacing and order.
 */
#include "app/ui/kit/FlowRow.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

FlowRow::FlowRow(int spacing, QWidget* parent)
    : ItemListLayout(parent)
    , layout_(spacing) {}

FlowRow::~FlowRow() = default;

int FlowRow::spacing() const {
    return static_cast<int>(layout_.spacing());
}

void FlowRow::setSpacing(int spacing) {
    layout_ = FlowRowLayout(spacing);
    invalidate();
}

int FlowRow::heightForWidth(int width) const {
    const LayoutSize size = layout_.sizeThatFits(contentsWidth(width), layoutChildren(shownItems()));
    // Rounded up before the margins are added, so that a height of 40.2 asks for 41 and the last
    // line is not cut.
    return withMargins(QSize(0, static_cast<int>(std::ceil(size.height)))).height();
}

QSize FlowRow::sizeHint() const {
    return withMargins(toSize(layout_.sizeThatFits(std::nullopt, layoutChildren(shownItems()))));
}

QSize FlowRow::minimumSize() const {
    int width = 0;
    for (const QLayoutItem* item : shownItems())
        width = std::max(width, item->minimumSize().width());
    // No height beyond the margins is asked for here; heightForWidth() gives the height that
    // wrapping needs.
    return withMargins(QSize(width, 0));
}

void FlowRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shownItems();
    const std::vector<LayoutRect> frames =
        layout_.place(toLayoutRect(contentsRect(rect)), layoutChildren(items));
    for (std::size_t index = 0; index < items.size(); ++index)
        items[index]->setGeometry(toRect(frames[index]));
}

} // namespace corvane::ui
