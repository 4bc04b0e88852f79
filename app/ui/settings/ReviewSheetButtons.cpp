#include "app/ui/settings/ReviewSheetButtons.hpp"

#include <QDialog>

namespace corvane::ui {

ReviewSheetButtons::ReviewSheetButtons(QDialog& sheet, const QString& action, ConfirmationKind kind,
                                       const QString& dismiss)
    : QWidget(&sheet) {
    cancel_.setText(dismiss);
    action_.setText(action);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addStretch(1);
    layout_.addWidget(&cancel_);
    layout_.addWidget(&action_);
    // Return presses the default button unless another button has the focus (a button reached
    // with Tab is pressed by Return while it keeps the focus). The default starts with the focus,
    // so the sheet opens with Return doing what the kind says and nothing else.
    QPushButton& first = kind == ConfirmationKind::reversible ? action_ : cancel_;
    cancel_.setAutoDefault(true);
    action_.setAutoDefault(true);
    first.setDefault(true);
    first.setFocus();
    QObject::connect(&cancel_, &QPushButton::clicked, &sheet, &QDialog::reject);
}

} // namespace corvane::ui
