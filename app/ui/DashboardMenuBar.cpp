/*
 * Builds the three menus once, in the constructor, and routes what they trigger. Application
 * entries run the callbacks they were given and the Window entries act on the window directly.
 * Edit entries are sent by slot name through Qt's meta-object system to a widget found at the
 * moment of triggering, so the menu bar depends on no control's type.
 */
#include "app/ui/DashboardMenuBar.hpp"

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <QMetaObject>
#include <array>
#include <functional>

namespace corvane::ui {
namespace {

// One command of the Edit menu: its title, the slot the focused control performs it with, and
// its key; one without a title is a separator.
struct EditCommand {
    const char* title;
    // A bare name: sendToFocus adds the "()" for its lookup, while invokeMethod takes the name
    // without it.
    const char* method;
    const char* key;
};

constexpr std::array<EditCommand, 7> editCommands{{
    {"Undo", "undo", "Ctrl+Z"},
    {"Redo", "redo", "Ctrl+Shift+Z"},
    {nullptr, nullptr, nullptr},
    {"Cut", "cut", "Ctrl+X"},
    {"Copy", "copy", "Ctrl+C"},
    {"Paste", "paste", "Ctrl+V"},
    {"Select All", "selectAll", "Ctrl+A"},
}};

QAction& addCommand(QMenu& menu, const QString& title, const QString& key) {
    QAction* action = menu.addAction(title);
    if (!key.isEmpty())
        action->setShortcut(QKeySequence(key));
    return *action;
}

// An entry that runs the command, disabled without one.
void addApplicationCommand(QMenu& menu, const QString& title, const QString& key,
                           const std::function<void()>& command) {
    QAction& action = addCommand(menu, title, key);
    action.setEnabled(static_cast<bool>(command));
    // Calling an empty std::function throws, so only a present command is connected. The lambda
    // keeps its own copy, which lets the caller's Commands go once the constructor returns.
    if (command)
        QObject::connect(&action, &QAction::triggered, &menu, [command] { command(); });
}

} // namespace

DashboardMenuBar::DashboardMenuBar(QWidget& window, Commands commands)
    : QMenuBar(&window)
    , window_(window)
    , application_(addMenu(QStringLiteral("Corvane")))
    , edit_(addMenu(QStringLiteral("Edit")))
    , windowCommands_(addMenu(QStringLiteral("Window"))) {
    addApplicationCommand(*application_, QStringLiteral("Open Dashboard"), QString(), commands.openDashboard);
    addApplicationCommand(*application_, QStringLiteral("Settings\u2026"), QStringLiteral("Ctrl+,"),
                          commands.openSettings);
    application_->addSeparator();
    addApplicationCommand(*application_, QStringLiteral("Quit Corvane"), QStringLiteral("Ctrl+Q"),
                          commands.quit);
    for (const EditCommand& command : editCommands) {
        if (command.title == nullptr) {
            edit_->addSeparator();
            continue;
        }
        QAction& action =
            addCommand(*edit_, QString::fromLatin1(command.title), QString::fromLatin1(command.key));
        QObject::connect(&action, &QAction::triggered, this,
                         [this, method = command.method] { sendToFocus(method); });
    }
    QObject::connect(&addCommand(*windowCommands_, QStringLiteral("Close Window"), QStringLiteral("Ctrl+W")),
                     &QAction::triggered, this, [this] { window_.close(); });
    QObject::connect(&addCommand(*windowCommands_, QStringLiteral("Minimize"), QStringLiteral("Ctrl+M")),
                     &QAction::triggered, this, [this] { window_.showMinimized(); });
}

void DashboardMenuBar::sendToFocus(const char* method) {
    const QByteArray signature = QByteArray(method) + "()";
    // The window's own focus widget is asked for, which it remembers even while an open menu has
    // the keyboard.
    for (QWidget* responder = window_.focusWidget(); responder != nullptr;
         responder = responder->parentWidget()) {
        // The lookup matches the full signature, inherited methods included: "undo" is sought as
        // "undo()", so an overload that takes arguments does not count. A widget without it passes
        // the command on to its parent.
        if (responder->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(responder, method);
            return;
        }
        // The window is itself asked before the walk ends here; a parent of the window never gets
        // the command.
        if (responder == &window_)
            return;
    }
}

} // namespace corvane::ui
