#pragma once

#include <QCheckBox>
#include <QString>

class QStyleOptionButton;

namespace corvane::ui {

// A check box whose label wraps at words onto as many lines as its width needs, as a paragraph
// does, instead of widening what holds it: on a narrow page, at a large scale, it shows its whole
// label and the page never scrolls sideways for it. The box sits beside the label's first line;
// a press anywhere on the box or the label toggles it, and the keyboard focus rings the label.
// text() is the whole label, as for any check box.
class WrappingCheckBox final : public QCheckBox {
public:
    explicit WrappingCheckBox(const QString& text = QString(), QWidget* parent = nullptr);

    // Its size hint is a check box's, the label on one line; it is as narrow as the box beside
    // the label's longest word.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    // The label's flags: wrapped at words, with its shortcut mark shown as the style does.
    static constexpr int labelFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

    // The style's option for the box at `width` and `height`, without the label, which is drawn
    // apart.
    QStyleOptionButton boxOption(int width, int height) const;
    // The height of the check box with a label of one line.
    int lineHeight() const;
    // Where the wrapped label is drawn in a box this wide, and where the box is.
    QRect labelRect(int width) const;
    QRect indicatorRect(int width) const;
};

} // namespace corvane::ui
