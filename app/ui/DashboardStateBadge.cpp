/*
 * Shows the dashboard's overall state as a symbol beside its text. The constructor lays the two
 * labels out and sets their fonts once; redraw() then derives text, colour, symbol and accessible
 * name from state_ alone. A changed state must therefore be stored before redraw() runs, as
 * setState() does.
 */
#include "app/ui/DashboardStateBadge.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/SystemSymbol.hpp"

namespace corvane::ui {

namespace {
constexpr int badgeSymbolSize = 12;
}

DashboardStateBadge::DashboardStateBadge(DashboardState state, QWidget* parent)
    : QWidget(parent)
    , state_(state) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(4);
    layout_.addWidget(&symbol_);
    layout_.addWidget(&text_);
    symbol_.setAccessibleName(QString());
    text_.setTextFormat(Qt::PlainText);
    text_.setFont(DesignFonts::caption2(font()));
    redraw();
}

SymbolName DashboardStateBadge::symbolName(DashboardState state) {
    switch (state) {
    case DashboardState::attention:
        return "exclamationmark.circle";
    case DashboardState::paused:
        return "pause.circle";
    default:
        return "circle.fill";
    }
}

void DashboardStateBadge::setState(DashboardState state) {
    // The same state again returns early, so the symbol is not rendered anew for nothing.
    if (state == state_)
        return;
    state_ = state;
    redraw();
}

void DashboardStateBadge::redraw() {
    // The view carries its own length and need not end in a null, so the size is passed along.
    const std::string_view raw = rawValue(state_);
    const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    const QColor color = state_ == DashboardState::attention ? DesignColors::orange(palette())
                                                             : DesignColors::secondaryLabel(palette());
    text_.setText(text);
    setTextColor(text_, color);
    symbol_.setPixmap(systemSymbol(symbolName(state_), badgeSymbolSize, color, devicePixelRatioF()));
    // One element for accessibility: its name says the state, the symbol adds nothing to it.
    setAccessibleName(text);
}

} // namespace corvane::ui
