#include "app/ui/SecondaryText.hpp"

#include "app/ui/kit/DesignColors.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace corvane::ui {

void showAsSecondaryText(QWidget& widget) {
    setTextColor(widget, DesignColors::secondaryLabel(textPalette(widget)));
}

void setTextColor(QWidget& widget, const QColor& color) {
    // The colour of an operable widget: a disabled one (a page not on screen, for one) keeps the
    // style's disabled text.
    QPalette palette = widget.palette();
    // A label draws its text in the window's text colour, a text view in the text colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget.setPalette(palette);
}

QPalette textPalette(const QWidget& widget) {
    QPalette palette =
        widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
    // The colours of an operable widget, also while this one is disabled.
    palette.setCurrentColorGroup(QPalette::Active);
    return palette;
}

} // namespace corvane::ui
