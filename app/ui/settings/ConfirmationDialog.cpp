#include "app/ui/settings/ConfirmationDialog.hpp"

#include <QPushButton>

namespace corvane::ui {

namespace {
constexpr const char* actionName = "confirmation.action";
}

std::unique_ptr<QMessageBox> openConfirmation(QWidget& parent, const QString& title, const QString& message,
                                              const QString& action, std::function<void(bool)> decided) {
    auto dialog = std::make_unique<QMessageBox>(&parent);
    dialog->setWindowTitle(title);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setText(title);
    dialog->setInformativeText(message);
    dialog->setStandardButtons(QMessageBox::Cancel);
    QPushButton* confirm = dialog->addButton(action, QMessageBox::AcceptRole);
    confirm->setObjectName(actionName);
    dialog->setDefaultButton(QMessageBox::Cancel);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog.get(), &QMessageBox::finished, &parent,
                     [question = dialog.get(), confirm, decided = std::move(decided)] {
                         decided(question->clickedButton() == confirm);
                     });
    dialog->show();
    return dialog;
}

QPushButton* confirmationAction(const QMessageBox& dialog) {
    return dialog.findChild<QPushButton*>(actionName);
}

} // namespace corvane::ui
