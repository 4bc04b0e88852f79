#pragma once

#include <QLabel>
#include <QString>

namespace corvane::ui {

// A label of plain text, wrapped at words, that shows at most a given number of lines at its
// width: text that goes on past them ends the last one with an ellipsis, and is the label's
// tooltip in full. However long the text,
// only the beginning that those lines can hold is ever laid out, so a label of a text of many
// kilobytes costs what one of its first lines costs. text() is the text shown; fullText() the
// whole.
class LineLimitedLabel final : public QLabel {
public:
    explicit LineLimitedLabel(int lines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // A few characters wide: the lines are laid out again for any width, breaking inside a word
    // where they must, so the label never holds its row wider than the room there is.
    QSize minimumSizeHint() const override;

    // The first `lines` lines of the text at the width in the font, as shown.
    static QString shownText(const QString& text, const QFont& font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showForWidth(int width);

    int lines_;
    QString fullText_;
    int shownWidth_ = -1;
};

} // namespace corvane::ui
