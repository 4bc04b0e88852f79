#pragma once

class QWidget;

namespace corvane::ui {

// Sets the Tab order of the controls under `root` to the order of its layouts, top to bottom and
// leading to trailing as they are laid out, so that Tab follows what the screen shows also where
// parts were made or filled in later than the ones after them. Controls outside the layouts keep
// their places; a control that takes no Tab focus is passed over, and so are the insides of one
// that does (a spin box's field goes with its spin box).
void orderTabsAsLaidOut(QWidget& root);

// The first control under `root` that Tab reaches, in Tab's order: shown, enabled and taking
// the Tab focus; none when there is no such control.
QWidget* firstTabStop(QWidget& root);

} // namespace corvane::ui
