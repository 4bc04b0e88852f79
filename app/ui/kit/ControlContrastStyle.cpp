#include "app/ui/kit/ControlContrastStyle.hpp"

#include "app/ui/kit/DesignColors.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace corvane::ui {
namespace {

// The shade of the colour that stands out at the minimum from the window's background and from
// the lists' and cards', on which indicators are drawn, and from the indicator's own face.
QColor standingOut(const QColor& color, const QPalette& palette) {
    return DesignColors::readableOn(
        color, {DesignColors::background(palette), DesignColors::secondaryBackground(palette)},
        ControlContrastStyle::minimumContrast);
}

} // namespace

ControlContrastStyle::ControlContrastStyle() = default;

void ControlContrastStyle::install(QApplication& application) {
    application.setStyle(new ControlContrastStyle);
}

QColor ControlContrastStyle::outline(const QPalette& palette) {
    // Starts from the separators' colour, which the style's own outline resembles.
    return standingOut(DesignColors::separator(palette), palette);
}

QColor ControlContrastStyle::focusedOutline(const QPalette& palette) {
    return standingOut(DesignColors::accent(palette), palette);
}

void ControlContrastStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                         QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A disabled control may recede: its outline stays at the style's own strength.
    if (element != PE_IndicatorCheckBox || option == nullptr || painter == nullptr ||
        !option->state.testFlag(State_Enabled))
        return;
    const bool focused =
        option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange);
    // Over the style's outline, on the same pixels: the box's edge, one pixel wide.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(focused ? focusedOutline(option->palette) : outline(option->palette), 1));
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace corvane::ui
