#pragma once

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
    QPushButton& button(std::size_t index) { return buttons_.at(index); }

private:
    QHBoxLayout layout_{this};
    QLabel title_;
    StatusBadge badge_{QString(), StatusBadge::Style::secondary};
    QLabel value_;
    std::array<QPushButton, 2> buttons_;
};

} // namespace corvane::ui
