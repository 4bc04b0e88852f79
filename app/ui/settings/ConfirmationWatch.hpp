#pragma once

#include <QMetaObject>
#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;

namespace corvane::ui {

class NumberBox;

// The one rule of the settings pages' status lines, each of which says what the user's last act in
// its part of a page did: a confirmation of that act ("Saved") holds only until the user acts there
// again. A keystroke in one of the part's text fields or number boxes, a press of one of its
// buttons, or a value refused there is newer than the act confirmed, and the confirmation must not
// stand beside it (a value that a number box refuses was typed into it first). At each such act
// the watch calls its line's `withdraw`, which takes a confirmation off the line and leaves
// anything else the line says (a save under way, a failure) until the next outcome replaces it.
class ConfirmationWatch {
public:
    explicit ConfirmationWatch(std::function<void()> withdraw);
    ~ConfirmationWatch();
    ConfirmationWatch(const ConfirmationWatch&) = delete;
    ConfirmationWatch& operator=(const ConfirmationWatch&) = delete;

    // The part's controls whose acts the line reports; a control that goes first takes its
    // connection with it.
    void follow(QLineEdit& field);
    void follow(NumberBox& box);
    void follow(QAbstractButton& button);
    // A value refused by a check of the part's own, beside its controls (values checked together).
    void refused();

private:
    std::function<void()> withdraw_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace corvane::ui
