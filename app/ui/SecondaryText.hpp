#pragma once

class QColor;
class QPalette;
class QWidget;

namespace corvane::ui {

// Draws the widget's text in the secondary style: the window's text colour, faded, so that it
// reads as supporting detail beside the primary text in light and dark themes alike.
void showAsSecondaryText(QWidget& widget);
// Draws the widget's text in the colour while it is enabled; disabled, it is drawn as the style
// draws disabled text.
void setTextColor(QWidget& widget, const QColor& color);
// The palette the widget's text colours are chosen from: the one it has without a colour of its
// own (its parent's or else the application's), in the colours of an enabled widget. A colour
// chosen from the widget's own palette would fade further each time a style was given again, and
// one chosen while the widget is disabled (on a page not on screen) would be the disabled grey.
QPalette textPalette(const QWidget& widget);

} // namespace corvane::ui
