#pragma once

#include "app/ui/kit/FittedLabel.hpp"
#include "app/ui/kit/StatusBadge.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>

namespace corvane::ui {

// One labelled line of a settings group: the title on the left and, on the right, a badge, a
// plain value or up to two buttons side by side; the owner shows the parts it needs.
class SettingsRow final : public QWidget {
public:
    explicit SettingsRow(const QString& title, QWidget* parent = nullptr);

    QLabel& title() { return title_; }
    StatusBadge& badge() { return badge_; }
    QLabel& value() { return value_; }
    // The value as set, before a word too wide for the row was shortened.
    const QString& valueText() const { return value_.fullText(); }
    QPushButton& button(std::size_t index) { return buttons_.at(index); }
    // Lets a long value wrap within the row's width rather than widen the row: the value takes
    // the room beside the title and keeps to the right edge.
    void wrapValue();
    // Sets the value's text, which is also its tooltip: a word of it wider than the room (a long
    // path) is shortened in its middle to fit, and can still be read in full.
    void setValueText(const QString& text);

private:
    QHBoxLayout layout_{this};
    QLabel title_;
    StatusBadge badge_{QString(), StatusBadge::Style::secondary};
    FittedLabel value_;
    std::array<QPushButton, 2> buttons_;
};

} // namespace corvane::ui
