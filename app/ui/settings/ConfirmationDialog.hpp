#pragma once

#include "app/ui/settings/ReviewSheetButtons.hpp"

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace corvane::ui {

// A question asked before an action: its title, what the action will do, the action's button
// and whether it can be taken back, which decides what Return does (ReviewSheetButtons).
struct Confirmation {
    QString title;
    QString message;
    QString action;
    ConfirmationKind kind = ConfirmationKind::irreversible;
    // The button that leaves things as they are: "Cancel", unless the action is a cancel itself.
    QString dismiss = QStringLiteral("Cancel");
};

// The dialog every confirmation of the application is asked in: the title as its headline (a
// sheet has no title bar), the message as plain text, and the foot every sheet shares, the
// dismissing button (Cancel) then the action. The action's button accepts the dialog; the
// dismissing button, Escape and closing it reject it.
class ConfirmationDialog final : public QDialog {
public:
    static constexpr int dialogWidth = 420;

    ConfirmationDialog(const Confirmation& confirmation, QWidget* parent);

    // Changes what the action will do while the question is up (a choice beside it changed).
    void setMessage(const QString& message);

    const QLabel& title() const { return title_; }
    const QLabel& message() const { return message_; }
    QPushButton& actionButton() { return buttons_.action(); }
    QPushButton& cancelButton() { return buttons_.cancel(); }

private:
    QVBoxLayout layout_{this};
    QLabel title_;
    QLabel message_;
    ReviewSheetButtons buttons_;
};

// Opens the confirmation as a sheet of `parent`, without waiting: `decided` hears once how it was
// closed, true for the action's button and false for any other way. The owner holds it and ends
// it with dismissSheet() (SettingsText.hpp).
std::unique_ptr<ConfirmationDialog> openConfirmation(QWidget& parent, const Confirmation& confirmation,
                                                     std::function<void(bool)> decided);

} // namespace corvane::ui
