/*
 * Builds a centred column of symbol, title and optional message, all within the constructor. The
 * labels are members held by value, and adding them to the layout makes them children of the view.
 */
#include "app/ui/kit/EmptyStateView.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "kit/DesignTokens.hpp"

namespace corvane::ui {
namespace {

constexpr int messagePadding = static_cast<int>(DesignTokens::Spacing::xLarge);

} // namespace

EmptyStateView::EmptyStateView(const QString& title, const QString& message, SymbolName systemImage,
                               QWidget* parent)
    : QWidget(parent) {
    layout_.setSpacing(static_cast<int>(DesignTokens::Spacing::medium));
    // This stretch and the equal one added last share the spare height, which keeps the column in
    // the middle.
    layout_.addStretch(1);
    layout_.addWidget(&symbol_, 0, Qt::AlignHCenter);
    layout_.addWidget(&title_, 0, Qt::AlignHCenter);

    symbol_.setPixmap(
        systemSymbol(systemImage, symbolSize, DesignColors::secondaryLabel(palette()), devicePixelRatioF()));

    title_.setTextFormat(Qt::PlainText);
    title_.setText(title);
    title_.setFont(DesignFonts::headline(font()));

    // Without a message no label is created, so the layout keeps no spacing for an empty row.
    if (!message.isEmpty()) {
        message_.emplace();
        message_->setTextFormat(Qt::PlainText);
        message_->setText(message);
        message_->setWordWrap(true);
        message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        message_->setContentsMargins(messagePadding, 0, messagePadding, 0);
        message_->setFont(DesignFonts::subheadline(font()));
        showAsSecondaryText(*message_);
        // Added without an alignment, unlike the symbol and title, so that the label gets the full
        // width to wrap in.
        layout_.addWidget(&*message_);
    }
    layout_.addStretch(1);
}

} // namespace corvane::ui
