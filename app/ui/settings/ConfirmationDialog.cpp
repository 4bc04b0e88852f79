/*
 * Builds the confirmation dialog and opens it without blocking: openConfirmation() returns at
 * once, and the answer arrives later as a bool through the dialog's finished signal.
 */
#include "app/ui/settings/ConfirmationDialog.hpp"

#include "app/ui/settings/SettingsText.hpp"

namespace corvane::ui {

ConfirmationDialog::ConfirmationDialog(const Confirmation& confirmation, QWidget* parent)
    : QDialog(parent)
    , buttons_(*this, confirmation.action, confirmation.kind, confirmation.dismiss) {
    setWindowTitle(confirmation.title);
    setFixedWidth(dialogWidth);
    layout_.setContentsMargins(20, 20, 20, 20);
    layout_.setSpacing(12);
    showHeadline(title_, confirmation.title);
    // Messages may quote paths and commands: plain text, wrapped, and selectable for copying.
    message_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    setMessage(confirmation.message);
    layout_.addWidget(&title_);
    layout_.addWidget(&message_);
    layout_.addWidget(&buttons_);
    QObject::connect(&actionButton(), &QPushButton::clicked, this, &QDialog::accept);
}

void ConfirmationDialog::setMessage(const QString& message) {
    showLine(message_, message);
    // A hidden label takes no room in the layout, so a question without a message leaves no gap
    // between title and buttons.
    message_.setVisible(!message.isEmpty());
}

std::unique_ptr<ConfirmationDialog> openConfirmation(QWidget& parent, const Confirmation& confirmation,
                                                     std::function<void(bool)> decided) {
    auto dialog = std::make_unique<ConfirmationDialog>(confirmation, &parent);
    dialog->setWindowModality(Qt::WindowModal);
    // Only accept() finishes with Accepted; any other result becomes false. With `parent` as the
    // connection's context, `decided` is not called once the parent is gone, so it may use the
    // parent's members.
    QObject::connect(dialog.get(), &QDialog::finished, &parent,
                     [decided = std::move(decided)](int result) { decided(result == QDialog::Accepted); });
    dialog->show();
    return dialog;
}

} // namespace corvane::ui
