#pragma once

#include <QString>
#include <QWidget>

class QPainter;

namespace corvane::ui {

// Text that an agent supplied, shown as it is (never read as markup) and wrapped: between words
// where it can, inside a word (a long path or command) where it must. It always takes the height
// of its number of lines, whatever the text, so that what is beside it never moves; a text that
// needs more lines ends its last one in "…".
class CountdownPanelText final : public QWidget {
public:
    explicit CountdownPanelText(int lines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out in lines as wide as the widget and draws as many as there is room for.
    void draw(QPainter& painter) const;

    int lines_;
    QString text_;
};

} // namespace corvane::ui
