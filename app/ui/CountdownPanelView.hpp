#pragma once

#include "app/presentation/CountdownPanelPresentation.hpp"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::ui {

// The content of the countdown panel: one row for each prompt counting down, with its ring, its
// summary and where it comes from, the whole command where the summary leaves some of it out, and
// a Cancel button beside the prompt's first line. Everything is shown whole, wrapped; the panel is
// as tall as its rows up to its maximum height (the room the screen has). Past that the commands
// share the room left beside the rows' heads, each scrolling inside its own row, so that the
// rings, texts and Cancel buttons stay in view while a long command is read to its end; only
// where even the heads need more than the room do the rows scroll inside the panel. Rows are kept
// by prompt id, so a row under the pointer never turns into another prompt's row while the list
// changes.
class CountdownPanelView final : public QWidget {
public:
    static constexpr int panelWidth = 340;
    using Cancel = std::function<void(const PromptID&)>;

    explicit CountdownPanelView(Cancel cancel, QWidget* parent = nullptr);
    ~CountdownPanelView() override;
    CountdownPanelView(const CountdownPanelView&) = delete;
    CountdownPanelView& operator=(const CountdownPanelView&) = delete;

    // Shows these rows, in this order, and takes the height they need, up to the maximum height.
    void setRows(const std::vector<CountdownPanelRow>& rows);

    // What scrolls the rows where even their heads need more than the room, for tests.
    QScrollArea& scroller() { return scroll_; }

protected:
    // The panel moves when dragged by its background.
    void mousePressEvent(QMouseEvent* event) override;
    // A thin edge sets the frameless panel apart from the windows behind it.
    void paintEvent(QPaintEvent* event) override;

private:
    class Row;

    // Gives each row's command its room, for rows of the width.
    void shareRoom(int rowWidth);

    Cancel cancel_;
    QVBoxLayout frame_;
    QScrollArea scroll_;
    QWidget content_;
    QVBoxLayout layout_{&content_};
    std::vector<std::unique_ptr<Row>> rows_;
};

} // namespace corvane::ui
