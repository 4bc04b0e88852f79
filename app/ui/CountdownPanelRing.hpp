#pragma once

#include "app/presentation/CountdownPanelPresentation.hpp"

#include <QWidget>

namespace corvane::ui {

// A small circular countdown: the ring empties as the deadline nears, with the time left in
// its middle.
class CountdownPanelRing final : public QWidget {
public:
    explicit CountdownPanelRing(QWidget* parent = nullptr);

    void setRing(const CountdownRing& ring);
    const CountdownRing& ring() const { return ring_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CountdownRing ring_;
};

} // namespace corvane::ui
