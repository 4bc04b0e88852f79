#pragma once

#include <QMenu>
#include <QMenuBar>

namespace corvane::ui {

// The dashboard window's menu bar. "Edit" (Undo, Redo, Cut, Copy, Paste, Select All) sends each
// command to the window's focused control, or to the nearest control around it that performs
// it, as the control's own keys would; "Window" closes or minimizes the window. Each command has
// the usual Ctrl key, which works while the window is active.
class DashboardMenuBar final : public QMenuBar {
public:
    // `window` holds the menu bar and outlives it.
    explicit DashboardMenuBar(QWidget& window);

    QMenu& editMenu() { return *edit_; }
    QMenu& windowMenu() { return *windowCommands_; }

private:
    // Performs the method (such as "undo") on the focused control or the nearest of its parents
    // inside the window that has it; nothing when none has.
    void sendToFocus(const char* method);

    QWidget& window_;
    QMenu* edit_;           // owned by the menu bar
    QMenu* windowCommands_; // owned by the menu bar
};

} // namespace corvane::ui
