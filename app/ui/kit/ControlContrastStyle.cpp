#include "app/ui/kit/ControlContrastStyle.hpp"

#include "app/ui/kit/DesignColors.hpp"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace corvane::ui {
namespace {

// The shade of the colour that stands out at the minimum from the window's background and from
// the lists' and cards', on which indicators are drawn, and from `behind`, what this one is drawn
// on (the indicator's own face, by default the window's background again).
QColor standingOut(const QColor& color, const QPalette& palette, const QColor& behind) {
    return DesignColors::readableOn(
        color, {DesignColors::background(palette), DesignColors::secondaryBackground(palette), behind},
        ControlContrastStyle::minimumContrast);
}

QColor standingOut(const QColor& color, const QPalette& palette) {
    return standingOut(color, palette, DesignColors::background(palette));
}

// Whether the option is of a control that the keyboard has just put the focus on.
bool keyboardFocused(const QStyleOption& option) {
    return option.state.testFlag(QStyle::State_HasFocus) &&
           option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

// The ring round what has the keyboard focus, one pixel wide on the edge of `rect`, over what is
// drawn there already.
void drawFocusRing(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1));
    painter.drawRoundedRect(rect.adjusted(0, 0, -1, -1), 1, 1);
    painter.restore();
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

QColor ControlContrastStyle::focusRing(const QPalette& palette, const QColor& behind) {
    return standingOut(DesignColors::accent(palette), palette, behind);
}

void ControlContrastStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (option == nullptr || painter == nullptr || !keyboardFocused(*option))
        return;
    if (element == CE_PushButton) {
        // Inside the button's edge, where the platform style draws the label's focus.
        drawFocusRing(*painter, subElementRect(SE_PushButtonFocusRect, option, widget),
                      focusedOutline(option->palette));
    } else if (element == CE_ShapedFrame && qobject_cast<const QAbstractScrollArea*>(widget) != nullptr &&
               qobject_cast<const QAbstractItemView*>(widget) == nullptr) {
        // A text view's frame; a list rings its current row instead.
        drawFocusRing(*painter, option->rect, focusedOutline(option->palette));
    }
}

void ControlContrastStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                         QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect && option != nullptr && painter != nullptr) {
        // Shown once the keyboard moved the focus, as the platform style shows its own.
        if (!option->state.testFlag(State_KeyboardFocusChange))
            return;
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const bool over =
            focus != nullptr && focus->backgroundColor.isValid() && focus->backgroundColor.alpha() > 0;
        drawFocusRing(*painter, option->rect,
                      over ? focusRing(option->palette, focus->backgroundColor)
                           : focusedOutline(option->palette));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A disabled control may recede: its outline stays at the style's own strength.
    if (element != PE_IndicatorCheckBox || option == nullptr || painter == nullptr ||
        !option->state.testFlag(State_Enabled))
        return;
    const bool focused = keyboardFocused(*option);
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
