#include "app/ui/SecondaryText.hpp"

#include "app/ui/kit/DesignColors.hpp"

#include <QPalette>
#include <QWidget>

namespace corvane::ui {

void showAsSecondaryText(QWidget& widget) {
    QPalette secondary = widget.palette();
    secondary.setColor(QPalette::WindowText, DesignColors::secondaryLabel(secondary));
    widget.setPalette(secondary);
}

} // namespace corvane::ui
