#pragma once

#include <QFrame>
#include <QVBoxLayout>

namespace corvane::ui {

// The rounded panel that frames the overview's cards: its content stacked top to bottom, 10
// apart, 12 in from every side, over the control background; it spans the full width it is
// offered, however narrow its content, and is as tall as its content needs at that width, wrapped
// text included.
class DashboardCard final : public QFrame {
public:
    static constexpr int spacing = 10;
    static constexpr int padding = 12;
    static constexpr int cornerRadius = 10;

    explicit DashboardCard(QWidget* parent = nullptr);

    // Where the card's content goes, top to bottom.
    QVBoxLayout& content() { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout layout_{this};
};

} // namespace corvane::ui
