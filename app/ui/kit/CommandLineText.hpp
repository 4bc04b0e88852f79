#pragma once

#include <QString>
#include <QTextEdit>

class QMimeData;
class QResizeEvent;

namespace corvane::ui {

// Text that holds command lines, shown for review or to be copied: a command, a file of them, a
// sentence that names one. In the small monospaced font unless its owner gives another. Its lines
// break only between its words ("--corvane-hook-v2" is never cut after a "-", a quoted path never
// before its closing quote), it can be selected and copied, and what is copied is the text
// exactly. A word wider than a whole line (a deep path) is broken at the line's end where all of
// the text must be in sight at once (a command counting down to its approval), or kept whole where
// it is copied to be run, the text scrolling sideways to it.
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

    explicit CommandLineText(LongWords longWords = LongWords::broken, Height height = Height::ofItsLines,
                             QWidget* parent = nullptr);

    void setCommand(const QString& command);
    const QString& command() const { return command_; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Height height_;
    QString command_;
};

} // namespace corvane::ui
