/*
 * Reports each gain and loss of keyboard focus to one optional callback, after QLineEdit has
 * handled the event itself.
 */
#include "app/ui/settings/FocusReportingLineEdit.hpp"

namespace corvane::ui {

void FocusReportingLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (changed_)
        changed_(true);
}

void FocusReportingLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (changed_)
        changed_(false);
}

} // namespace corvane::ui
