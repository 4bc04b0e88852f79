#pragma once

#include "kit/DesignTokens.hpp"
#include "kit/layout/AdaptiveGridLayout.hpp"

#include <QWidget>
#include <memory>

namespace corvane::ui {

class AdaptiveCardGridLayout;

// A grid of cards whose column count follows its width (see AdaptiveGridLayout): as many columns
// as fit at the minimum card width, sharing the width up to the maximum each, in a frame at most
// the workspace width, centred. Its height follows its width.
class AdaptiveCardGrid final : public QWidget {
public:
    explicit AdaptiveCardGrid(double minimumCardWidth = DesignTokens::Layout::cardMinWidth,
                              double maximumCardWidth = DesignTokens::Layout::cardMaxWidth,
                              double spacing = DesignTokens::Spacing::medium, QWidget* parent = nullptr);
    ~AdaptiveCardGrid() override;

    // Puts the card after the others; the grid owns it.
    void addCard(std::unique_ptr<QWidget> card);
    // The columns the cards are in at the grid's current width.
    int columnCount() const;

private:
    std::unique_ptr<AdaptiveCardGridLayout> layout_;
};

} // namespace corvane::ui
