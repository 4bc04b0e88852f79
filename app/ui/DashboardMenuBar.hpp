#pragma once

#include <QMenu>
#include <QMenuBar>
#include <functional>

namespace corvane::ui {

// The dashboard window's menu bar. "Corvane" holds the application's own commands: Open
// Dashboard, Settings… (Ctrl+,) and Quit Corvane (Ctrl+Q), so that the application can be quit
// from its window also where no tray shows its icon. "Edit" (Undo, Redo, Cut, Copy, Paste, Select
// All) sends each command to the window's focused control, or to the nearest control around it
// that performs it, as the control's own keys would; "Window" closes or minimizes the window.
// Each command has the usual Ctrl key, which works while the window is active.
class DashboardMenuBar final : public QMenuBar {
public:
    // What the application's commands do; an entry whose command is missing is disabled.
    struct Commands {
        std::function<void()> openDashboard;
        std::function<void()> openSettings; // the dashboard on its General page
        std::function<void()> quit;         // asks the application to quit
    };

    // `window` holds the menu bar and outlives it.
    DashboardMenuBar(QWidget& window, Commands commands);

    QMenu& applicationMenu() { return *application_; }
    QMenu& editMenu() { return *edit_; }
    QMenu& windowMenu() { return *windowCommands_; }

private:
    // Performs the method (such as "undo") on the focused control or the nearest of its parents
    // inside the window that has it; nothing when none has.
    void sendToFocus(const char* method);

    QWidget& window_;
    QMenu* application_;    // owned by the menu bar
    QMenu* edit_;           // owned by the menu bar
    QMenu* windowCommands_; // owned by the menu bar
};

} // namespace corvane::ui
