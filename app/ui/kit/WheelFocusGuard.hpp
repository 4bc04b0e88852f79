#pragma once

#include <QObject>

class QCoreApplication;
class QWidget;

namespace corvane::ui {

// Keeps the mouse wheel from changing a value the user is not editing. Number fields, spin boxes,
// sliders and combo boxes take the wheel only while they have the keyboard focus; a wheel over one
// that has not goes to the scrolling area around it, so scrolling a page past a control leaves the
// control, and the setting behind it, as they were. Such controls are also no longer given the
// focus by the wheel itself: a click or Tab gives it. One guard, installed on the application,
// serves every window.
class WheelFocusGuard final : public QObject {
public:
    explicit WheelFocusGuard(QObject* parent = nullptr);

    // Installs a guard on the application that lives as long as the application does.
    static void install(QCoreApplication& application);

    // The control a wheel over `widget` would change (the widget itself, or the spin box or combo
    // box whose text field it is), or none.
    static QWidget* guardedControl(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvane::ui
