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
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

QPalette textPalette(const QWidget& widget) {
    if (const QWidget* parent = widget.parentWidget())
        return parent->palette();
    return QApplication::palette(&widget);
}

} // namespace corvane::ui
