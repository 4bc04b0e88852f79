#pragma once

class QColor;
class QWidget;

namespace corvane::ui {

// Draws the widget's text in the secondary style: the window's text colour, faded, so that it
// reads as supporting detail beside the primary text in light and dark themes alike.
void showAsSecondaryText(QWidget& widget);
// Draws the widget's text in the colour.
void setTextColor(QWidget& widget, const QColor& color);

} // namespace corvane::ui
