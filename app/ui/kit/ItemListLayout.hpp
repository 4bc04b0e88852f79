#pragma once

#include "kit/layout/LayoutGeometry.hpp"

#include <QLayout>
#include <memory>
#include <vector>

namespace corvane::ui {

// The part that the kit's layouts share: the list of items they own, and the translation between
// Qt's items and rectangles and the kit's layout geometry. Subclasses place the items.
class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    // Takes ownership of the item.
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    // Gives ownership of the item back to the caller.
    QLayoutItem* takeAt(int index) override;

protected:
    // The items that take part in the layout (hidden widgets do not), in order.
    std::vector<QLayoutItem*> shownItems() const;
    // The same items as layout children: offered a width, an item that can grow across takes it
    // all (within its own limits); one that wraps its content takes at most that width (and at
    // least its minimum); any other takes its preferred width. Each answers its height at that
    // width.
    static std::vector<LayoutChild> layoutChildren(const std::vector<QLayoutItem*>& items);
    // The rectangle inside the layout's margins.
    QRect contentsRect(const QRect& rect) const;
    // The width inside the layout's margins, for a layout `width` wide.
    int contentsWidth(int width) const;
    // The size with the layout's margins added.
    QSize withMargins(QSize size) const;

    static QRect toRect(const LayoutRect& rect);
    static LayoutRect toLayoutRect(const QRect& rect);
    static QSize toSize(const LayoutSize& size);

private:
    std::vector<std::unique_ptr<QLayoutItem>> items_;
};

} // namespace corvane::ui
