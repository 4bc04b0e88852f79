/*
 * Keeps the Accounts page in step with the coordinator's snapshot. The constructor lays out the
 * widgets, subscribes refresh to the snapshot's change signal and calls it once itself, since the
 * signal reports only later changes. On each run refresh takes the notices' visibility from
 * AccountsPagePresentation and matches the existing cards to the listed accounts by id: matches
 * are updated in place, new accounts get a card, and cards left unmatched are destroyed. The
 * page's own buttons all end in the setup callback with the connections section.
 */
#include "app/ui/settings/AccountsPage.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/DashboardNavigation.hpp"
#include "app/presentation/settings/AccountCardPresentation.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <algorithm>

namespace corvane::ui {

AccountsPage::AccountsPage(std::shared_ptr<ContinuationCoordinator> continuation,
                           DashboardNavigation& navigation, std::shared_ptr<const Clock> clock,
                           boost::asio::any_io_executor main, Setup setup, QWidget* parent)
    : QWidget(parent)
    , continuation_(std::move(continuation))
    , navigation_(navigation)
    , clock_(std::move(clock))
    , main_(std::move(main))
    , setup_(std::move(setup))
    , frame_("Accounts", "One allowance policy per verified account, across its connections.",
             std::make_unique<QWidget>()) {
    setObjectName("accounts-page");
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&frame_);
    contentLayout_.setContentsMargins(0, 0, 0, 0);
    contentLayout_.setSpacing(12);
    cardLayout_.setContentsMargins(0, 0, 0, 0);
    cardLayout_.setSpacing(12);
    showCaption(unverifiedNote_,
                "Unverified connections are available in Advanced. They do not block your ready accounts.");
    // The list's order is the order on the page, top to bottom. Buttons are aligned left so that
    // they keep their own width; the other widgets fill the column.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&issue_, &reviewSetup_, &emptyState_, &setUpConnections_, &cardList_,
                                         &unverifiedNote_, &reviewConnections_})
        contentLayout_.addWidget(widget, 0,
                                 qobject_cast<QPushButton*>(widget) ? Qt::AlignLeft : Qt::Alignment());
    for (QPushButton* button : {&reviewSetup_, &setUpConnections_, &reviewConnections_})
        QObject::connect(button, &QPushButton::clicked, this, [this] { openConnectionsSetup(); });
    snapshotChanged_ = continuation_->snapshot().changed().connect([this] { refresh(); });
    refresh();
}

AccountsPage::~AccountsPage() = default;

void AccountsPage::openConnectionsSetup() {
    setup_(SetupSection::connections);
}

void AccountsPage::refresh() {
    const auto& snapshot = continuation_->snapshot().get();
    const auto page = AccountsPagePresentation::make(snapshot);
    issue_.setVisible(page.issue.has_value());
    reviewSetup_.setVisible(page.issue.has_value());
    if (page.issue)
        showLine(issue_, QString::fromStdString(*page.issue), SettingsTone::orange);
    emptyState_.setVisible(page.noAccounts);
    setUpConnections_.setVisible(page.noAccounts);
    unverifiedNote_.setVisible(page.unverifiedConnections);
    reviewConnections_.setVisible(page.unverifiedConnections);

    // A card stays while its account is listed, so its field keeps the focus and its edits.
    std::vector<std::unique_ptr<AccountSummaryCard>> cards;
    for (const AccountSummary& summary : page.cards) {
        // A card already claimed in this loop leaves a null pointer in cards_, hence the test
        // before its summary is read. With cards A, B and summaries A, B, the search for B first
        // meets the null that A left.
        const auto kept = std::ranges::find_if(
            cards_, [&](const auto& card) { return card && card->summary().id == summary.id; });
        if (kept != cards_.end()) {
            (*kept)->setSummary(summary, snapshot);
            cards.push_back(std::move(*kept));
            continue;
        }
        auto card = std::make_unique<AccountSummaryCard>(
            summary, navigation_.budgetDraft(summary, continuation_), clock_, main_, setup_);
        // The constructor takes no snapshot, so a new card has drawn its usage without routing
        // data until this call hands it over.
        card->setSummary(summary, snapshot);
        cards.push_back(std::move(card));
    }
    // Kept cards leave their old places so that adding them again below follows the summaries:
    // cards A, B with summaries B, A end as B, A.
    for (const auto& card : cards)
        cardLayout_.removeWidget(card.get());
    cards_ = std::move(cards); // the cards of accounts no longer listed go
    for (const auto& card : cards_)
        cardLayout_.addWidget(card.get()); // in the summaries' order
    cardList_.setVisible(!cards_.empty());
}

} // namespace corvane::ui
