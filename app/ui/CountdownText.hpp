#pragma once

#include <QString>
#include <QWidget>

class QTextLayout;

namespace corvane::ui {

// Text that an agent supplied about a prompt counting down (its summary, where it comes from), as
// the countdown panel and the overview's card show it: as it is (never read as markup), and whole,
// wrapped between words where it can and inside a word (a long path or command) where it must. It
// is as tall as its lines at its width, so that nothing of what is about to be approved is cut.
class CountdownText final : public QWidget {
public:
    explicit CountdownText(QWidget* parent = nullptr);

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
    // Lays the text out in lines of the width, one under the other; gives the height they take.
    int layOut(QTextLayout& layout, int width) const;

    QString text_;
};

} // namespace corvane::ui
