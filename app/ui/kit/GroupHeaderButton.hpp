#pragma once

#include <QString>
#include <QToolButton>

namespace corvane::ui {

// The header of a collapsible group: its title on one line beside the disclosure arrow. Where the
// group is narrower than the title, the title ends in "…" and is whole in the tooltip, so that a
// long heading never holds a page wider than the room there is. text() is the title as a button
// reads it (an ampersand doubled); title() is the title itself.
class GroupHeaderButton final : public QToolButton {
public:
    explicit GroupHeaderButton(QWidget* parent = nullptr);

    // The title as shown: an ampersand in it is shown as itself, never as a shortcut mark.
    void setTitle(const QString& title);
    const QString& title() const { return title_; }
    // The title as it fits the button's width now.
    QString shownTitle() const;

    // The arrow and a few characters of the title.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The room the button leaves for its title at the width.
    int titleRoom(int width) const;
    // The whole title as the tooltip while it is cut, none while it shows whole.
    void showToolTip();

    QString title_;
};

} // namespace corvane::ui
