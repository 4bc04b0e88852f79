#pragma once

#include "app/ui/kit/FocusHolder.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>

class QResizeEvent;

namespace corvane::ui {

// A settings button with, beside it, the sentence that says why it cannot be pressed now: read
// on the page, with the keyboard as with the pointer, not only in a tooltip that needs a hover.
// The sentence is also the button's accessible description. While the row keeps `reasonRoom`
// beside the button the sentence wraps there; a narrower row puts it below the button, at its
// leading edge. A button that is disabled while it has the focus leaves the focus in its row
// instead of passing it on to the next control, and takes it back once it is enabled again, so
// that the user stays where they were.
class ReasonedButton final : public QWidget {
public:
    static constexpr int reasonRoom = 160;
    static constexpr int spacing = 8;

    explicit ReasonedButton(const QString& text, QWidget* parent = nullptr);

    QPushButton& button() { return button_; }
    const QPushButton& button() const { return button_; }
    const QLabel& reason() const { return reason_; }

    // Enables the button, or disables it and shows `whyDisabled` beside it; an enabled button
    // shows no reason.
    void enableOrSayWhy(bool enabled, const std::string& whyDisabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the reason beside the button or below it.
    void place(bool below);

    QGridLayout layout_{this};
    QPushButton button_;
    QLabel reason_;
    bool below_ = false;
    FocusHolder keyboard_{*this}; // the row holds the focus while the button is disabled
};

} // namespace corvane::ui
