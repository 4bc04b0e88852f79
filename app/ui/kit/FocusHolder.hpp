#pragma once

#include <QPointer>
#include <QWidget>

namespace corvane::ui {

// Keeps the keyboard in a part while its controls are disabled as they work (a switch being
// saved, an editor's rows while one of them is saved). A control disabled while it has the
// window's focus leaves the focus with the holder (a widget around the controls that is no Tab
// stop), instead of handing it on to the next enabled control, which may lie outside the part (the
// header's Pause, where the next Space pauses everything); once that control is enabled again it
// takes the focus back as Tab gives it (a box's number selected, to be typed over), unless the
// user has moved the keyboard on meanwhile. The holder outlives the controls' changes.
class FocusHolder {
public:
    explicit FocusHolder(QWidget& holder);

    // Enables or disables `control`, a widget under the holder.
    void setEnabled(QWidget& control, bool enabled);
    // Whether the holder has the window's focus now for a control inside `part`.
    bool holdsFor(const QWidget& part) const;

private:
    QWidget& holder_;
    QPointer<QWidget> held_; // the widget that had the focus when its control was disabled
};

} // namespace corvane::ui
