#pragma once

#include <QString>
#include <QTextEdit>
#include <optional>
#include <utility>

class QEvent;
class QMimeData;
class QResizeEvent;

namespace corvane::ui {

// A command line shown for review, in the small monospaced font: its lines break only between
// its arguments ("--corvane-hook-v2" is never cut after a "-"), and an argument longer than a
// whole line (a deep path) at the line's end. It is as tall as its lines at its width, without a
// frame or scroll bars; given a room (setRoom), it is at most that tall, and past that its lines
// scroll inside it, with a scroll bar that can be dragged and a wheel that moves them by lines of
// the command. It can be selected and copied: what is copied is the command exactly.
class CommandLineText final : public QTextEdit {
public:
    // The fewest lines it shows, however little room it is given.
    static constexpr int fewestLines = 3;

    explicit CommandLineText(QWidget* parent = nullptr);

    void setCommand(const QString& command);
    const QString& command() const { return command_; }

    // At most `height` tall (never less than fewestLines lines), its lines scrolling inside it past
    // that.
    void setRoom(int height);
    // The distance from one line of the command to the next, as they are laid out.
    int lineHeight() const;

    bool hasHeightForWidth() const override { return true; }
    // As tall as all its lines at the width, whatever its room.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The wheel and the scroll bar's arrows move the text by whole lines of the command.
    void stepByLines();

    QString command_;
    mutable std::optional<int> lineHeight_; // measured once for the font
    // The last height measured, for its width: the layouts ask again and again, and a long
    // command takes a while to lay out.
    mutable std::optional<std::pair<int, int>> measured_;
};

} // namespace corvane::ui
