#include "app/ui/SecondaryText.hpp"

#include "app/ui/kit/DesignColors.hpp"

#include <QPalette>
#include <QWidget>

namespace corvane::ui {

void showAsSecondaryText(QWidget& widget) {
    setTextColor(widget, DesignColors::secondaryLabel(widget.palette()));
}

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

} // namespace corvane::ui
