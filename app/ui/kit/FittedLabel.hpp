#pragma once

#include <QLabel>
#include <QString>

class QResizeEvent;

namespace corvane::ui {

// A wrapping label for values such as paths and ids, which may hold a word wider than the room
// it is given: such a word is shortened in its middle ("/home/…/bin/codex") to the label's width,
// rather than cut at its edge, and the whole value is the label's tooltip. The other words wrap
// as in any label.
class FittedLabel final : public QLabel {
public:
    explicit FittedLabel(QWidget* parent = nullptr);

    // The value as a whole: shown, fitted to the width, and as the tooltip.
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    // A few characters wide: any word fits by being shortened, so the label never holds its row
    // wider than the room there is.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the value with each word that is wider than the label shortened to its width.
    void fit();

    QString full_;
    bool fitting_ = false; // a value was set: until then the label shows what QLabel was given
};

} // namespace corvane::ui
