#pragma once

#include <QGridLayout>
#include <QWidget>

class QResizeEvent;

namespace corvane::ui {

// A row of a symbol, a column of text and an action button. While the text keeps `textRoom`
// beside the button, the button sits at the row's trailing edge, level with the text's top; in a
// narrower row it goes below the text, at the text's leading edge, so that the text keeps the
// row's width instead of wrapping a word or two to a line. The row's height follows its width.
class ActionRow final : public QWidget {
public:
    static constexpr int textRoom = 200;
    static constexpr int spacing = 8;

    explicit ActionRow(QWidget* parent = nullptr);

    // The row's parts, which it lays out from here on; they outlive the row's use of them.
    void setParts(QWidget& symbol, QWidget& texts, QWidget& action);
    bool actionBelow() const { return below_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the action beside the text or below it.
    void place(bool below);

    QGridLayout layout_{this};
    QWidget* action_ = nullptr;
    int symbolWidth_ = 0;
    bool below_ = false;
};

} // namespace corvane::ui
