#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

class QDialog;

namespace corvane::ui {

// The foot of a review sheet, the same in every sheet: Cancel, then the action the sheet was
// opened for, both at the right. The action is the sheet's default button and has the focus when
// the sheet opens, so Return does what the user came for; Cancel and Escape reject the sheet.
class ReviewSheetButtons final : public QWidget {
public:
    ReviewSheetButtons(QDialog& sheet, const QString& action);

    QPushButton& action() { return action_; }
    QPushButton& cancel() { return cancel_; }

private:
    QHBoxLayout layout_{this};
    QPushButton cancel_;
    QPushButton action_;
};

} // namespace corvane::ui
