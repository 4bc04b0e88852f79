#pragma once

#include <QLabel>

namespace corvane::ui {

// A label for a status that comes and goes (a save's outcome, a refusal): it keeps the room of
// its kept lines of its font (one unless told otherwise) whether it is shown, hidden or empty, so
// that the controls around it stay where they are when it appears. A text longer than those
// lines still takes the room it needs.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent = nullptr);
    explicit StatusLine(int keptLines, QWidget* parent = nullptr);

    // Whether the room is kept while the line is hidden: a line that has no place in the page's
    // present state (a result of a hook that is not installed) gives its room up.
    void setKeepsRoom(bool keeps);
    // Keeps no room until the line is first shown (setVisible(true)): a line at the end of a
    // section, which tells what an action there did, leaves no gap under the section before
    // anything was done there, and once it has shown, the next outcome moves nothing.
    void keepRoomOnceShown();

    void setVisible(bool visible) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // The kept lines of the label's font, with its margins.
    int keptHeight() const;

    int keptLines_;
    bool waitsToKeepRoom_ = false; // keepRoomOnceShown(), and not shown since
};

} // namespace corvane::ui
