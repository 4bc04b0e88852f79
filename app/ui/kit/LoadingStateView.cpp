/*
 * Builds a column whose equal stretches above and below keep a busy bar and its message in the
 * middle at any height.
 */
#include "app/ui/kit/LoadingStateView.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "kit/DesignTokens.hpp"

namespace corvane::ui {
namespace {

constexpr int indicatorWidth = 120;

} // namespace

LoadingStateView::LoadingStateView(const QString& message, QWidget* parent)
    : QWidget(parent) {
    layout_.setSpacing(static_cast<int>(DesignTokens::Spacing::medium));
    layout_.addStretch(1);
    layout_.addWidget(&indicator_, 0, Qt::AlignHCenter);
    // Added without an alignment, unlike the bar, so that the label gets the full width to wrap
    // in.
    layout_.addWidget(&message_);
    layout_.addStretch(1);

    // A range of nothing makes the bar busy for as long as it is shown.
    indicator_.setRange(0, 0);
    indicator_.setTextVisible(false);
    indicator_.setFixedWidth(indicatorWidth);
    // The bar shows no text, so the message serves as its name for assistive tools.
    indicator_.setAccessibleName(message);

    message_.setTextFormat(Qt::PlainText);
    message_.setText(message);
    message_.setWordWrap(true);
    message_.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_.setFont(DesignFonts::subheadline(font()));
    showAsSecondaryText(message_);
}

} // namespace corvane::ui
