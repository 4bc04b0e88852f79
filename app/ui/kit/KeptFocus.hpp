#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace corvane::ui {

// Keeps the keyboard where the user left it while the parts under a widget change. Made before
// the change, it notes the control under `root` that has the window's focus and the controls
// around it in the order of the layouts; restore(), after the change, gives the focus back to
// that control when it is still shown and enabled, and otherwise to its nearest neighbour of those
// noted that is: the first one after it, else the last one before it. The part that held the
// focus may go, or be disabled, without the focus passing on to whatever the window's chain holds
// next (the header's Pause, where the next Space pauses everything). Nothing happens when the
// focus was elsewhere.
class KeptFocus {
public:
    explicit KeptFocus(QWidget& root);

    void restore();

private:
    QWidget& root_;
    bool noted_ = false; // the focus was on a control under the root
    QPointer<QWidget> focused_;
    std::vector<QPointer<QWidget>> after_;  // nearest first
    std::vector<QPointer<QWidget>> before_; // nearest first
};

} // namespace corvane::ui
