#include "app/ui/settings/AccountSummaryCard.hpp"

#include "app/AccountBudgetDraft.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/presentation/settings/AccountCardPresentation.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "app/ui/settings/SettingsLookStyle.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/core/Clock.hpp"

#include <QEvent>
#include <QSignalBlocker>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>

namespace corvane::ui {
namespace {

using CardRows = AccountCardPresentation;

constexpr int cardSymbolSize = 14;

void showDivider(QFrame& divider) {
    divider.setFrameShape(QFrame::HLine);
    divider.setFrameShadow(QFrame::Sunken);
}

} // namespace

AccountWindowRow::AccountWindowRow() {
    layout.setContentsMargins(0, 0, 0, 0);
    layout.setSpacing(2);
    lineLayout.setContentsMargins(0, 0, 0, 0);
    // The window's name takes the line's room beside the usage, so that it wraps only where the
    // line is too narrow for it: a stretch beside it would leave it no more than its own guess of
    // a width.
    lineLayout.addWidget(&label, 1);
    lineLayout.addWidget(&used, 0, Qt::AlignRight | Qt::AlignTop);
    bar.setRange(0, 100);
    bar.setTextVisible(false);
    layout.addWidget(&line);
    layout.addWidget(&bar);
    layout.addWidget(&resets);
}

AccountConnectionRow::AccountConnectionRow() {
    layout.setContentsMargins(0, 0, 0, 0);
    showLine(title, "Desktop");
    layout.addWidget(&symbol, 0, Qt::AlignTop);
    layout.addWidget(&title, 0, Qt::AlignTop);
    layout.addStretch(1);
    status.setAlignment(Qt::AlignRight | Qt::AlignTop);
    layout.addWidget(&status, 0, Qt::AlignTop);
}

AccountSummaryCard::AccountSummaryCard(AccountSummary summary, std::shared_ptr<AccountBudgetDraft> draft,
                                       std::shared_ptr<const Clock> clock, boost::asio::any_io_executor main,
                                       Setup setup, QWidget* parent)
    : QFrame(parent)
    , summary_(std::move(summary))
    , draft_(std::move(draft))
    , clock_(std::move(clock))
    , main_(std::move(main))
    , setup_(std::move(setup)) {
    setObjectName("account-card");
    setFrameShape(QFrame::StyledPanel);
    layout_.setContentsMargins(16, 16, 16, 16);
    layout_.setSpacing(8);
    for (QLayout* inner :
         std::initializer_list<QLayout*>{&headerLayout_, &usageLayout_, &windowsLayout_, &ceilingLayout_,
                                         &errorButtonsLayout_, &connectionsLayout_, &setupButtonsLayout_})
        inner->setContentsMargins(0, 0, 0, 0);
    headerLayout_.addWidget(&name_);
    headerLayout_.addStretch(1);
    headerLayout_.addWidget(&billing_);
    usageLayout_.addWidget(&usageSymbol_);
    usageLayout_.addWidget(&usageText_);
    usageLayout_.addStretch(1);
    showDivider(firstDivider_);
    showLine(ceilingTitle_, "Weekly-only ceiling");
    ceiling_.setPlaceholderText("Ceiling");
    ceiling_.setMaximumWidth(80);
    ceiling_.setObjectName("account.ceiling");
    ceiling_.installEventFilter(this);
    showLine(percent_, "%");
    ceilingLayout_.addWidget(&ceilingTitle_);
    ceilingLayout_.addStretch(1);
    ceilingLayout_.addWidget(&ceiling_);
    ceilingLayout_.addWidget(&percent_);
    errorButtonsLayout_.addWidget(&retry_);
    errorButtonsLayout_.addWidget(&useSaved_);
    showDivider(secondDivider_);
    setupButtonsLayout_.addWidget(&connectionDetails_);
    setupButtonsLayout_.addWidget(&updateUsage_);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&header_, &usage_, &windows_, &lastFetched_, &firstDivider_,
                                         &ceilingRow_, &savedPolicy_, &included_, &message_, &sent_, &error_,
                                         &errorButtons_, &secondDivider_, &connections_, &setupButtons_})
        layout_.addWidget(widget);
    showCaption(sent_, QString()); // its room measured in the font it shows in
    sent_.hide();

    // Typing marks an edit on every keystroke; Return and leaving the field commit.
    QObject::connect(&ceiling_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edited_ = true;
        draft_->editCap(text.toStdString());
    });
    QObject::connect(&ceiling_, &QLineEdit::returnPressed, this, [this] { commit(); });
    QObject::connect(&included_, &QCheckBox::clicked, this, [this](bool checked) {
        edited_ = true;
        // A confirmation lets the messages that wait for it go; the card says which did.
        heldForBilling_ = checked ? CardRows::heldForBilling(summary_, snapshot_) : std::vector<Uuid>{};
        sent_.hide();
        showSent();
        draft_->editIncluded(checked);
        commit();
    });
    QObject::connect(&retry_, &QPushButton::clicked, this, [this] { commit(); });
    QObject::connect(&useSaved_, &QPushButton::clicked, this, [this] {
        edited_ = true;
        draft_->useSavedPolicy();
    });
    // The user's next change of the policy is newer than the confirmation of the billing: the line
    // that said which messages it let go goes. The switch's own change says anew what it let go.
    policyActs_.follow(ceiling_);
    policyActs_.follow(retry_);
    policyActs_.follow(useSaved_);
    QObject::connect(&connectionDetails_, &QPushButton::clicked, this,
                     [this] { setup_(SetupSection::connections); });
    QObject::connect(&updateUsage_, &QPushButton::clicked, this,
                     [this] { setup_(SetupSection::qualification); });

    const AccountBudgetDraft& shown = *draft_;
    for (ChangeSignal* signal :
         {&shown.cap().changed(), &shown.included().changed(), &shown.saving().changed(),
          &shown.message().changed(), &shown.error().changed(), &shown.latest().changed()})
        observations_.push_back(signal->connect([this] { showDraft(); }));
    usageTimer_.setInterval(1000);
    QObject::connect(&usageTimer_, &QTimer::timeout, this, [this] { redrawUsage(); });
    usageTimer_.start();

    draft_->receive(summary_.budget);
    showSummary();
    showDraft();
    showSent();
}

AccountSummaryCard::~AccountSummaryCard() {
    // The field may lose the focus while it is destroyed: that is no edit to commit.
    ceiling_.removeEventFilter(this);
}

void AccountSummaryCard::setSummary(AccountSummary summary, const std::optional<WorkerSnapshot>& snapshot) {
    const bool budgetChanged = summary.budget != summary_.budget;
    summary_ = std::move(summary);
    snapshot_ = snapshot;
    if (budgetChanged)
        draft_->receive(summary_.budget);
    showSummary();
    showSent();
}

void AccountSummaryCard::redrawUsage() {
    const RoutingSnapshot routing = snapshot_ && snapshot_->routing ? *snapshot_->routing : RoutingSnapshot{};
    const auto context = CardRows::accountContext(summary_, routing);
    const auto label =
        CardRows::usageLabel(DashboardPresentation::accountUsageState(summary_, context, clock_->now()));
    const QColor color = toneColor(label.tone, textPalette(usageSymbol_));
    usageSymbol_.setPixmap(systemSymbol(label.symbol, cardSymbolSize, color, devicePixelRatioF()));
    showLine(usageText_, qText(label.text), label.tone);
    usageText_.setWordWrap(false);
}

void AccountSummaryCard::showSummary() {
    const RoutingSnapshot routing = snapshot_ && snapshot_->routing ? *snapshot_->routing : RoutingSnapshot{};
    const auto context = CardRows::accountContext(summary_, routing);
    showHeadline(name_, QString::fromStdString(summary_.name));
    showCaption(billing_, qText(CardRows::billingNote(summary_.budget)));
    // A short note beside a stretch: wrapped, it would take a second line and push the card's
    // controls down until the billing is confirmed.
    billing_.setWordWrap(false);
    redrawUsage();

    windowRows_.clear();
    const auto allowance = CardRows::latestAllowance(summary_, context);
    lastFetched_.setVisible(allowance.has_value());
    if (allowance) {
        for (const WorkAllowanceWindow& window : allowance->windows) {
            const auto shown = CardRows::windowRow(window);
            auto row = std::make_unique<AccountWindowRow>();
            // "5-hour · codex/primary" wraps between its words, never after the "/".
            showLine(row->label, breakingOnlyAtSpaces(QString::fromStdString(shown.label)));
            row->label.setAccessibleName(QString::fromStdString(shown.label));
            showLine(row->used, QString::fromStdString(shown.used));
            row->bar.setValue(static_cast<int>(std::lround(shown.barValue)));
            row->bar.setAccessibleName(QString::fromStdString(shown.accessibilityLabel));
            showCaption(row->resets, "Resets " + qText(shownDate(shown.resetsAt)));
            windowsLayout_.addWidget(row.get());
            windowRows_.push_back(std::move(row));
        }
        showCaption(lastFetched_, "Last fetched " + qText(shownDate(allowance->observedAt)));
    }
    windows_.setVisible(!windowRows_.empty());
    showCaption(savedPolicy_, QString::fromStdString(CardRows::savedPolicyLine(summary_.budget)));

    connectionRows_.clear();
    for (const ExecutionConnection& connection : summary_.connections) {
        if (!CardRows::listsConnection(summary_, connection))
            continue;
        auto row = std::make_unique<AccountConnectionRow>();
        row->symbol.setPixmap(systemSymbol("display", cardSymbolSize, palette().color(QPalette::WindowText),
                                           devicePixelRatioF()));
        showCaption(row->status, qText(CardRows::connectionStatus(connection)));
        row->status.setAlignment(Qt::AlignRight | Qt::AlignTop);
        connectionsLayout_.addWidget(row.get());
        connectionRows_.push_back(std::move(row));
    }
    connections_.setVisible(!connectionRows_.empty());
}

void AccountSummaryCard::showDraft() {
    const AccountBudgetDraft& draft = *draft_;
    const QString cap = QString::fromStdString(draft.cap().get());
    if (ceiling_.text() != cap)
        ceiling_.setText(cap);
    {
        const QSignalBlocker quiet(included_);
        included_.setChecked(draft.included().get());
    }
    const bool saving = draft.saving().get();
    // The switch just used keeps the keyboard through the save that disables it.
    keyboard_.setEnabled(included_, !saving);
    // The draft's outcome is only for an edit of the user's: the policy as it was loaded is
    // confirmed by nothing. A refused ceiling says its one sentence there, in orange: nothing was
    // tried, so nothing is offered again.
    const auto& error = draft.error().get();
    const bool refused = draft.refusedCap();
    if (refused)
        showCaption(message_, QString::fromStdString(*error), SettingsTone::orange);
    else
        showCaption(message_, QString::fromStdString(draft.message().get()));
    message_.setVisible(edited_);
    error_.setVisible(error.has_value() && !refused);
    if (error && !refused)
        showCaption(error_, QString::fromStdString(*error), SettingsTone::orange);
    // "Retry save" only while a save failed. "Use saved policy" only where a policy is saved to go
    // back to; it stays after its press, under the line that says what it did, so that the
    // keyboard stays on it.
    const bool retryOffered = error.has_value() && !refused;
    const bool savedOffered = (error.has_value() || draft.showingSavedPolicy()) && draft.hasSavedPolicy();
    const bool offered = retryOffered || savedOffered;
    if (!offered && keyboardIn(errorButtons_))
        ceiling_.setFocus(Qt::OtherFocusReason); // back to the edit the buttons were about
    errorButtons_.setVisible(offered);
    retry_.setVisible(retryOffered);
    useSaved_.setVisible(savedOffered);
    keyboard_.setEnabled(retry_, !saving);
    keyboard_.setEnabled(useSaved_, !saving);
}

bool AccountSummaryCard::keyboardIn(const QWidget& part) const {
    const QWidget* focused = window()->focusWidget();
    return (focused != nullptr && part.isAncestorOf(focused)) || keyboard_.holdsFor(part);
}

void AccountSummaryCard::forgetConfirmation() {
    heldForBilling_.clear();
    sent_.hide();
    showSent();
}

void AccountSummaryCard::showSent() {
    // The room is kept while messages wait for the billing, and from its confirmation on: the line
    // that says they went moves nothing.
    sent_.setKeepsRoom(!heldForBilling_.empty() || !CardRows::heldForBilling(summary_, snapshot_).empty());
    if (heldForBilling_.empty())
        return;
    if (const std::optional<std::string> line = CardRows::sentSinceConfirmation(heldForBilling_, snapshot_)) {
        showCaption(sent_, qText(*line));
        sent_.show();
    }
}

void AccountSummaryCard::commit() {
    // The task holds the draft: a commit finishes even when the card goes away meanwhile.
    boost::asio::co_spawn(
        main_, [draft = draft_]() -> boost::asio::awaitable<void> { co_await draft->commit(); },
        boost::asio::detached);
}

bool AccountSummaryCard::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the ceiling field commits the ceiling.
    if (watched == &ceiling_ && event->type() == QEvent::FocusOut)
        commit();
    return QFrame::eventFilter(watched, event);
}

} // namespace corvane::ui
