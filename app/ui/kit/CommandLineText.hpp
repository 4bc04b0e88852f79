#pragma once

#include <QString>
#include <QTextEdit>
#include <optional>
#include <utility>

class QEvent;
class QMimeData;
class QResizeEvent;

namespace corvane::ui {

// Text that holds command lines, shown for review or to be copied: a command, a file of them, a
// sentence that names one. In the small monospaced font unless its owner gives another. Its lines
// break only between its words ("--corvane-hook-v2" is never cut after a "-", a quoted path never
// before its closing quote), it can be selected and copied, and what is copied is the text
// exactly. A word wider than a whole line (a deep path) is broken at the line's end where all of
// the text must be in sight at once (a command counting down to its approval), or kept whole where
// it is copied to be run, the text scrolling sideways to it. As tall as its lines, it may be given
// a room (setRoom): it is then at most that tall, and past that its lines scroll inside it, with a
// scroll bar that can be dragged and a wheel that moves them by lines of the text.
class CommandLineText final : public QTextEdit {
public:
    // What becomes of a word wider than a whole line.
    enum class LongWords {
        broken,   // broken at the line's end
        scrolled, // kept whole: a scroll bar below the text shows the rest of its line
    };
    // How tall the text is.
    enum class Height {
        // As tall as its lines at its width, without a frame, on the background of what holds it.
        ofItsLines,
        // As tall as its layout makes it, in a box that scrolls down to the rest of its lines.
        ofItsBox,
    };
    // The fewest lines it shows, however little room it is given.
    static constexpr int fewestLines = 3;

    explicit CommandLineText(LongWords longWords = LongWords::broken, Height height = Height::ofItsLines,
                             QWidget* parent = nullptr);

    void setCommand(const QString& command);
    const QString& command() const { return command_; }

    // At most `height` tall (never less than fewestLines lines), its lines scrolling inside it past
    // that.
    void setRoom(int height);
    // The distance from one line of the text to the next, as they are laid out.
    int lineHeight() const;

    bool hasHeightForWidth() const override;
    // As tall as all its lines at the width, whatever its room.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The wheel and the scroll bar's arrows move the text by whole lines of it.
    void stepByLines();

    Height height_;
    QString command_;
    mutable std::optional<int> lineHeight_; // measured once for the font
    // The last height measured, for its width: the layouts ask again and again, and a long
    // command takes a while to lay out.
    mutable std::optional<std::pair<int, int>> measured_;
};

} // namespace corvane::ui
