#pragma once

#include <QObject>
#include <vector>

class QEvent;
class QWidget;

namespace corvane::ui {

// The controls under `root` in the order of its layouts, top to bottom and leading to trailing:
// each widget that takes the Tab focus, without its insides (see orderTabsAsLaidOut), shown or not.
std::vector<QWidget*> controlsAsLaidOut(QWidget& root);

// Sets the Tab order of the controls under `root` to the order of its layouts, top to bottom and
// leading to trailing as they are laid out, so that Tab follows what the screen shows also where
// parts were made or filled in later than the ones after them. Controls outside the layouts keep
// their places; a control that takes no Tab focus is passed over, and so are the insides of one
// that does (a spin box's field goes with its spin box).
void orderTabsAsLaidOut(QWidget& root);

// Keeps Tab's order under a widget that of its layouts: before each Tab or Shift+Tab pressed on a
// control inside it, it sets the order again (orderTabsAsLaidOut), so that parts made or filled
// in after the ones below them (an overview's cards, a group's rows) take their places. It
// watches the application's key presses for as long as it lives; the widget outlives it.
class LaidOutTabOrder final : public QObject {
public:
    explicit LaidOutTabOrder(QWidget& root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& root_;
};

// The first control under `root` that Tab reaches, in Tab's order: shown, enabled and taking
// the Tab focus; none when there is no such control.
QWidget* firstTabStop(QWidget& root);

} // namespace corvane::ui
