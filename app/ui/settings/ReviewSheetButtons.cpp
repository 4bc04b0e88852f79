#include "app/ui/settings/ReviewSheetButtons.hpp"

#include <QDialog>

namespace corvane::ui {

ReviewSheetButtons::ReviewSheetButtons(QDialog& sheet, const QString& action)
    : QWidget(&sheet) {
    cancel_.setText("Cancel");
    action_.setText(action);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addStretch(1);
    layout_.addWidget(&cancel_);
    layout_.addWidget(&action_);
    // Return presses the default button unless another button has the focus; the action starts
    // with it, so that Return confirms and never silently cancels.
    action_.setDefault(true);
    action_.setFocus();
    QObject::connect(&cancel_, &QPushButton::clicked, &sheet, &QDialog::reject);
}

} // namespace corvane::ui
