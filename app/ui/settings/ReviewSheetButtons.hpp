#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QDialog;

namespace corvane::ui {

// What Return does in a sheet that asks before it acts.
enum class ConfirmationKind {
    // The action is what the user opened the sheet for and can be taken back (an install, which
    // a removal undoes): it is the default button and has the focus, so Return does it.
    reversible,
    // The action cannot be taken back: it deletes (history, files, a hook) or hands something to
    // an agent. Cancel is the default button and has the focus, so Return cancels as Escape does;
    // only a click on the action, or Tab to it and then Return or Space, does it.
    irreversible,
};

// The foot of every sheet that asks before an action, the same everywhere: Cancel, then the
// action, both at the right. Which of the two Return presses follows the kind; Cancel and Escape
// reject the sheet. Where the action itself is a cancel ("Cancel message"), the button that
// leaves things as they are is named for what it keeps instead ("Keep message"), so that neither
// reads as the other.
class ReviewSheetButtons final : public QWidget {
public:
    ReviewSheetButtons(QDialog& sheet, const QString& action, ConfirmationKind kind,
                       const QString& dismiss = QStringLiteral("Cancel"));

    QPushButton& action() { return action_; }
    QPushButton& cancel() { return cancel_; }

private:
    QHBoxLayout layout_{this};
    QPushButton cancel_;
    QPushButton action_;
};

} // namespace corvane::ui
