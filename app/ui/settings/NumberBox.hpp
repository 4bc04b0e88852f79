#pragma once

#include "app/ui/kit/StatusLine.hpp"

#include <QObject>
#include <QSize>
#include <QSpinBox>
#include <QString>
#include <QVBoxLayout>
#include <QValidator>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>

class QFocusEvent;
class QKeyEvent;

namespace corvane::ui {

// The spin box of a NumberBox: it takes a whole number typed in full, also one outside its range,
// and tells the box before a commit gives up a typed text that it cannot take.
class NumberBoxField final : public QSpinBox {
public:
    explicit NumberBoxField(QWidget* parent = nullptr);

    // Called at a commit of a typed text: with that text (without prefix and suffix) when it is no
    // value of the range, with nothing when it is one.
    void onTypedCommit(std::function<void(const QString* refused)> committed) {
        committed_ = std::move(committed);
    }

    // Calls `typed` at each change that the user makes to the text (a keystroke, a paste), none
    // that a commit or showing a value makes.
    QMetaObject::Connection onTyped(const std::function<void()>& typed);
    // Whether the user is typing a text that no commit has taken yet.
    bool typing() const;
    // A number as the box writes its values.
    QString numberText(int value) const { return textFromValue(value); }

    QValidator::State validate(QString& text, int& position) const override;
    void stepBy(int steps) override;
    // As wide as the spin box makes itself for the numbers of its range, and wider while it shows
    // a longer text (a typed number beyond the range), so that it never cuts the text it shows.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Whether the box shows a text other than its value's, which only typing leaves there.
    bool holdsTypedText() const;
    // Tells the box what becomes of the typed text, before the spin box commits or drops it.
    void judgeTypedText();

    std::function<void(const QString*)> committed_;
};

// A settings box for a whole number that the user types or steps. It commits its value once: on
// Return, when it loses the keyboard focus, and at each step (its arrows, the arrow and page
// keys, the wheel while it has the focus); never on a keystroke, so a typed "250" is one change
// of 250, not changes of 2, 25 and 250. A typed text that is no whole number of the range commits
// nothing: the sentence below the box, in room kept for it, says why, until the next value is
// committed, and the box shows the value in force again. The box shows the value in force
// (showValue()), except while the user types one of their own.
class NumberBox final : public QWidget {
public:
    NumberBox(int minimum, int maximum, QWidget* parent = nullptr);

    // The spin box itself: its prefix, suffix and steps. Set no range on it: the box's is fixed.
    NumberBoxField& field() { return field_; }
    const NumberBoxField& field() const { return field_; }
    // The sentence of the last refused text; hidden when there is none.
    const StatusLine& refusal() const { return refusal_; }

    // Calls `commit` with each value that the user commits and that differs from the one shown.
    QMetaObject::Connection onCommit(const std::function<void(int)>& commit);
    // Shows the value in force, brought into the range, unless the user is typing a value of
    // their own. Commits nothing.
    void showValue(std::int64_t value);

private:
    void refuse(const QString& typed);

    QVBoxLayout layout_{this};
    NumberBoxField field_;
    StatusLine refusal_;
};

} // namespace corvane::ui
