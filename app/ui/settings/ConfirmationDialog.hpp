#pragma once

#include "app/ui/settings/SettingsText.hpp"

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace corvane::ui {

// A confirmation that says what an action will do before it is done: the title (also shown as
// the dialog's main text, since a sheet has no title bar), the message as plain text, the
// action's button and Cancel. `decided` hears once how it was closed: true for the action's
// button, false for any other way. The owner holds it and ends it with dismissSheet()
// (SettingsText.hpp).
std::unique_ptr<QMessageBox> openConfirmation(QWidget& parent, const QString& title, const QString& message,
                                              const QString& action, std::function<void(bool)> decided);

// The action's button of a confirmation.
QPushButton* confirmationAction(const QMessageBox& dialog);

} // namespace corvane::ui
