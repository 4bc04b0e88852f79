#include "app/ui/kit/LayoutOrder.hpp"

namespace corvane::ui {

void placeInOrder(QBoxLayout& layout, int first, std::span<QWidget* const> widgets) {
    int position = first;
    for (QWidget* widget : widgets) {
        const QLayoutItem* there = layout.itemAt(position);
        if (there == nullptr || there->widget() != widget) {
            layout.removeWidget(widget); // nothing happens when it is not in the layout
            layout.insertWidget(position, widget);
        }
        ++position;
    }
}

} // namespace corvane::ui
