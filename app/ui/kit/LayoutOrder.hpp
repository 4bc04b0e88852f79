#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <span>

namespace corvane::ui {

// Puts the widgets into the layout from position `first` on, in the order given, moving only
// those not already in their place: a list that gained a row at its top moves one widget, not
// all. Widgets of the layout that are not given keep their places after the given ones.
void placeInOrder(QBoxLayout& layout, int first, std::span<QWidget* const> widgets);

} // namespace corvane::ui
