/*
 * Lays out a warning card with a retry button, which either its caller shows and hides or a
 * SaveFailureTracker drives. The tracker form builds on the other one, then updates the title and
 * visibility at each change the tracker signals. attachSaveFailureNotice creates that form inside
 * an existing window layout.
 */
#include "app/ui/SaveFailureNotice.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "kit/DesignTokens.hpp"
#include "kit/SaveFailureTracker.hpp"

#include <QBoxLayout>
#include <memory>
#include <stdexcept>

namespace corvane::ui {
namespace {

constexpr int cardPadding = static_cast<int>(DesignTokens::Spacing::large);
constexpr int spacing = static_cast<int>(DesignTokens::Spacing::small);
constexpr int maximumCardWidth = static_cast<int>(DesignTokens::Layout::readableContentMaxWidth);
constexpr int cornerRadius = static_cast<int>(DesignTokens::Radius::medium);
constexpr int horizontalInset = static_cast<int>(DesignTokens::Layout::compactMargin);
constexpr int bottomInset = static_cast<int>(DesignTokens::Spacing::small);
constexpr int iconSize = 18;

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The layouts give the member widgets their parents. Members are destroyed before the QWidget
// base, so each child has left its parent by the time the parent would delete its children.
SaveFailureNotice::SaveFailureNotice(std::function<void()> retry, QWidget* parent)
    : QWidget(parent)
    , retry_(std::move(retry)) {
    setObjectName("save-failure-notice");
    setAccessibleName(qt(titleText));

    // Centred below the content, 16 from the sides and 8 from the bottom, at most 720 wide.
    layout_.setContentsMargins(horizontalInset, 0, horizontalInset, bottomInset);
    layout_.addStretch(0);
    // Only the card has a stretch factor, so it takes the width first. Past its maximum the two
    // spacers share the rest evenly: in a 1000 wide notice, 968 remain inside the margins, the
    // card takes 720 and each side gets 124.
    layout_.addWidget(&card_, 1);
    layout_.addStretch(0);
    card_.setObjectName("save-failure-card");
    card_.setMaximumWidth(maximumCardWidth);
    // The selector names the card, so that its border and background do not also apply to the
    // labels inside it.
    card_.setStyleSheet(QStringLiteral("#save-failure-card { background: palette(alternate-base); "
                                       "border: 1px solid palette(mid); border-radius: %1px; }")
                            .arg(cornerRadius));

    cardLayout_.setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    cardLayout_.setVerticalSpacing(spacing);
    cardLayout_.setHorizontalSpacing(6);
    cardLayout_.addWidget(&icon_, 0, 0);
    cardLayout_.addWidget(&title_, 0, 1);
    cardLayout_.addWidget(&message_, 1, 0, 1, 2);
    cardLayout_.addWidget(&retryButton_, 2, 0, 1, 2, Qt::AlignLeft);
    cardLayout_.setColumnStretch(1, 1);

    icon_.setPixmap(systemSymbol("exclamationmark.triangle", iconSize, DesignColors::orange(palette()),
                                 devicePixelRatioF()));
    title_.setText(qt(titleText));
    title_.setFont(DesignFonts::headline(title_.font()));
    QPalette warning = title_.palette();
    warning.setColor(QPalette::WindowText, DesignColors::orange(palette()));
    title_.setPalette(warning);

    message_.setText(qt(messageText));
    message_.setFont(DesignFonts::subheadline(message_.font()));
    message_.setWordWrap(true);
    showAsSecondaryText(message_);

    retryButton_.setText(qt(retryText));
    retryButton_.setObjectName("save-failure-retry");
    // The one action of the notice, drawn in the accent colour.
    QPalette prominent = retryButton_.palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    retryButton_.setPalette(prominent);
    QObject::connect(&retryButton_, &QPushButton::clicked, [this] {
        // An empty function would throw when called, so without one the button does nothing.
        if (retry_)
            retry_();
    });
}

std::string SaveFailureNotice::title(std::string_view subject) {
    if (subject.empty())
        return std::string(titleText);
    // The subject is inserted as it is and so has to bring its own article.
    return "Couldn't save to " + std::string(subject);
}

SaveFailureNotice::SaveFailureNotice(SaveFailureTracker& tracker, QWidget* parent)
    : SaveFailureNotice([&tracker] { tracker.retry(); }, parent) {
    const auto follow = [this, &tracker] {
        const auto& failure = tracker.failure();
        // Without a failure the subject is empty, which puts the general title back while the
        // notice is hidden.
        const QString text = qt(title(failure ? failure->subject : std::string_view()));
        title_.setText(text);
        setAccessibleName(text);
        setVisible(failure.has_value());
    };
    failureChanged_ = tracker.failureChanged().connect(follow);
    // Takes up the tracker's present state: a failure it already holds is shown at once, and
    // otherwise the notice starts hidden.
    follow();
}

SaveFailureNotice& attachSaveFailureNotice(QBoxLayout& hostLayout, SaveFailureTracker& tracker) {
    QWidget* host = hostLayout.parentWidget();
    // A layout not yet installed on a widget has no parent widget, and the notice would have no
    // owner. This is refused before anything is created.
    if (host == nullptr)
        throw std::invalid_argument("The layout of a save-failure notice belongs to no window");
    // The host owns the notice from the start and destroys it with itself.
    auto notice = std::make_unique<SaveFailureNotice>(tracker, host);
    hostLayout.addWidget(notice.get());
    // The host already owns the notice as its child, so the pointer gives up its claim here;
    // keeping both would delete it twice.
    return *notice.release();
}

} // namespace corvane::ui
