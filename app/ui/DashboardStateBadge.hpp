#pragma once

#include "app/presentation/DashboardState.hpp"
#include "app/presentation/SymbolName.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>
#include <string_view>

namespace corvane::ui {

// The header bar's compact label of the dashboard's overall state: a symbol and the state's
// text in the caption style, orange when the state needs attention and faded otherwise; read by
// accessibility as one element.
class DashboardStateBadge final : public QWidget {
public:
    explicit DashboardStateBadge(DashboardState state, QWidget* parent = nullptr);

    void setState(DashboardState state);
    DashboardState state() const { return state_; }
    QString text() const { return text_.text(); }
    // The symbol's system name: "exclamationmark.circle" for attention, "pause.circle" when
    // paused, "circle.fill" otherwise.
    static SymbolName symbolName(DashboardState state);

private:
    void redraw();

    DashboardState state_;
    QHBoxLayout layout_{this};
    QLabel symbol_;
    QLabel text_;
};

} // namespace corvane::ui
