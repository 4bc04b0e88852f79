#pragma once

#include <QString>
#include <QWidget>

class QPainter;

namespace corvane::ui {

// Text that an agent supplied, shown as it is (never read as markup) and wrapped onto as many
// lines as it needs: between words where it can, inside a word (a long path or command) where it
// must, so nothing is ever cut off.
class CountdownPanelText final : public QWidget {
public:
    explicit CountdownPanelText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out in lines `width` wide, draws them when given a painter, and answers
    // their height.
    int layOut(int width, QPainter* painter) const;

    QString text_;
};

} // namespace corvane::ui
