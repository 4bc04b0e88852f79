/*
 * Keeps a layout's items in order and owns them, and turns each into a function from an offered
 * width to a size. Subclasses pass shownItems() through layoutChildren() to measure, then convert
 * the resulting frames back to Qt's whole pixels.
 */
#include "app/ui/kit/ItemListLayout.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

ItemListLayout::~ItemListLayout() = default;

void ItemListLayout::addItem(QLayoutItem* item) {
    items_.emplace_back(item);
    invalidate();
}

int ItemListLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* ItemListLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    const auto position = items_.begin() + index;
    // Released before its slot is erased: erasing first would delete the item the caller is to
    // receive.
    QLayoutItem* item = position->release();
    items_.erase(position);
    invalidate();
    return item;
}

std::vector<QLayoutItem*> ItemListLayout::shownItems() const {
    std::vector<QLayoutItem*> shown;
    for (const auto& item : items_)
        if (!item->isEmpty())
            shown.push_back(item.get());
    return shown;
}

std::vector<LayoutChild> ItemListLayout::layoutChildren(const std::vector<QLayoutItem*>& items) {
    std::vector<LayoutChild> children;
    children.reserve(items.size());
    for (QLayoutItem* item : items) {
        // The function keeps the bare item pointer, so it must not be called after the item is
        // gone.
        children.emplace_back([item](std::optional<double> proposed) {
            int width = item->sizeHint().width();
            if (proposed) {
                const int offered = static_cast<int>(std::floor(*proposed));
                if (item->expandingDirections() & Qt::Horizontal)
                    width = std::min(offered, item->maximumSize().width());
                else if (item->hasHeightForWidth() && width > offered)
                    width = offered;
                // The minimum wins over the offer: offered 50, an item with a minimum of 80
                // answers 80, so callers can get back more than they proposed.
                width = std::max(width, item->minimumSize().width());
            }
            const int height =
                item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            return LayoutSize{static_cast<double>(width), static_cast<double>(height)};
        });
    }
    return children;
}

QRect ItemListLayout::contentsRect(const QRect& rect) const {
    return rect.marginsRemoved(contentsMargins());
}

int ItemListLayout::contentsWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Margins wider than the layout leave 0, not a negative width.
    return std::max(0, width - margins.left() - margins.right());
}

QSize ItemListLayout::withMargins(QSize size) const {
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QRect ItemListLayout::toRect(const LayoutRect& rect) {
    // Position and size are rounded separately, each to the nearest pixel: x 10.4 and width 20.4
    // become 10 and 20.
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

LayoutRect ItemListLayout::toLayoutRect(const QRect& rect) {
    return LayoutRect{static_cast<double>(rect.x()), static_cast<double>(rect.y()),
                      static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

QSize ItemListLayout::toSize(const LayoutSize& size) {
    // Rounded up, unlike a frame, so that the content still fits: 20.2 becomes 21.
    return QSize(static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height)));
}

} // namespace corvane::ui
