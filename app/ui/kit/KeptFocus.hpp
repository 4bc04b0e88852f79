#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace corvane::ui {

// Keeps the keyboard where the user left it while the parts under a widget change. Made before
// the change, it notes the control under `root` that has the window's focus and the controls
// around it in the order of the layouts; restore(), after the change, gives the focus back to
// that control when it is still shown and enabled, and otherwise to its nearest neighbour of those
// noted that is: the first one after it, else the last one before it. The part that held the
// focus may go, be hidden or be disabled, without the focus passing on to whatever the window's
// chain holds next (the header's Pause, where the next Space pauses everything); while the change
// runs, a control hidden with the focus leaves it with the root, which is no Tab stop, so that no
// page scrolls to wherever the chain would have put it. restore() lays the window out before it
// places the focus, so that a page scrolling to the control measures it where the change left it.
// Nothing happens when the focus was elsewhere.
class KeptFocus {
public:
    explicit KeptFocus(QWidget& root);
    ~KeptFocus();
    KeptFocus(const KeptFocus&) = delete;
    KeptFocus& operator=(const KeptFocus&) = delete;

    void restore();

private:
    class Holding;

    QWidget& root_;
    bool noted_ = false; // the focus was on a control under the root
    QPointer<QWidget> focused_;
    std::vector<QPointer<QWidget>> after_;  // nearest first
    std::vector<QPointer<QWidget>> before_; // nearest first
    std::unique_ptr<Holding> holding_;      // while the change runs
};

} // namespace corvane::ui
