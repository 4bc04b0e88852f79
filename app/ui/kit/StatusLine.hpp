#pragma once

#include <QLabel>

namespace corvane::ui {

// A label for a status that comes and goes (a save's outcome, a refusal): it keeps the room of
// one line of its font whether it is shown, hidden or empty, so that the controls around it stay
// where they are when it appears.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // One line of the label's font, with its margins.
    int lineHeight() const;
};

} // namespace corvane::ui
