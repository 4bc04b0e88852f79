#include "app/ui/SecondaryText.hpp"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace corvane::ui {

void showAsSecondaryText(QWidget& widget) {
    QPalette secondary = widget.palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.62);
    secondary.setColor(QPalette::WindowText, text);
    widget.setPalette(secondary);
}

} // namespace corvane::ui
