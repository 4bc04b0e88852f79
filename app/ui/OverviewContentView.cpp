/*
 * Builds the overview's column of parts and brings it up to date in place. The constructor makes
 * the fixed parts and ends in setContent(), which compares the new content with the one kept in
 * shown_ and passes each changed part to its own show method. Lists go through keepRows() with a
 * key, a maker and an updater, and showInOrder() then puts the rows into their layout. Time moves
 * only the countdown texts, through showTime(), and the allowance, which is worked out again for
 * each content. Clicks leave through the callbacks in actions_, a cancelled retry only after a
 * confirmation.
 */
#include "app/ui/OverviewContentView.hpp"

#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/ui/CompactActivityRow.hpp"
#include "app/ui/OverviewView.hpp"
#include "app/ui/PageHeading.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/KeptFocus.hpp"
#include "app/ui/kit/KeptRows.hpp"
#include "app/ui/kit/LayoutOrder.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/kit/SystemSymbol.hpp"
#include "app/ui/settings/ReviewSheetButtons.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/core/PlatformWording.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QResizeEvent>
#include <QString>
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ui {

namespace {

constexpr int overviewSymbolSize = 16;

void setMedium(QWidget& widget) {
    QFont font = widget.font();
    font.setWeight(QFont::Medium);
    widget.setFont(font);
}

// Often called with an empty text just to style a label once while its card is built; later
// updates then call setText() alone and keep the font.
void setMediumText(QLabel& label, const std::string& text) {
    setWrappingPlainText(label, text);
    setMedium(label);
}

void setCaptionText(QLabel& label, const std::string& text, bool secondary = true) {
    setWrappingPlainText(label, text);
    label.setFont(DesignFonts::caption2(label.font()));
    if (secondary)
        showAsSecondaryText(label);
}

// The pixmap is rendered for the label's own pixel ratio and in a fixed colour, so it has to be
// set again to take on another one. The accessible name stays empty because the text beside the
// symbol says what it means.
void setSymbol(QLabel& label, SymbolName name, const QColor& color) {
    label.setPixmap(systemSymbol(name, overviewSymbolSize, color, label.devicePixelRatioF()));
    label.setAccessibleName(QString());
}

// Puts the rows' parts into the layout from position `first` on, in the rows' order, and shows
// them: a row kept from before stays where it is when it is already in its place.
template <class Rows, class Part>
void showInOrder(QBoxLayout& layout, int first, const Rows& rows, Part part) {
    // The widgets are collected first because they must all be in the layout, and so have a
    // parent, before the loop below shows them.
    std::vector<QWidget*> order;
    for (const auto& row : rows)
        order.push_back(&part(*row));
    placeInOrder(layout, first, order);
    for (QWidget* widget : order)
        widget->show();
}

// The Cursor setup section fixes Cursor's own problems, the Claude Code setup section a missing
// hook; on Linux, where the user installs the Codex CLI and starts its daemon, "Connection details"
// shows Codex's; every other issue has its page.
void openIssue(const DashboardIssue& issue, const OverviewActions& actions) {
    // Exact ids here, a prefix for Cursor below. An issue "stale" with the advanced route opens
    // the connections section off the Mac, but the advanced page on the Mac. A Cursor issue with
    // another route falls through to navigate(), while "claude-hook" opens its section whatever
    // its route.
    const bool codex = issue.id == "codex" || issue.id == "stale";
    if (issue.id.starts_with("cursor") && issue.route == DashboardRoute::advanced)
        actions.setup(SetupSection::cursor);
    else if (issue.id == "claude-hook")
        actions.setup(SetupSection::claude);
    else if (!builtForTheMac && codex && issue.route == DashboardRoute::advanced)
        actions.setup(SetupSection::connections);
    else
        actions.navigate(issue.route);
}

} // namespace

// The order of the members matters: they are destroyed from the last to the first, so each layout
// and label goes before the widget that holds it. The other way round, the parent widget would
// delete children that are members here and not its to delete.
struct OverviewContentView::AllowanceCard {
    DashboardCard card;
    QWidget header;
    QHBoxLayout headerLayout{&header};
    QLabel title;
    QPushButton accounts;
    struct Account {
        QWidget lines;
        QVBoxLayout linesLayout{&lines};
        QLabel name;
        QLabel usage;
        QLabel ceiling;
    };
    // Declared after the card, so that the account lines are destroyed while the card they sit in
    // still exists.
    std::vector<std::unique_ptr<Account>> rows;
};

OverviewContentView::OverviewContentView(const OverviewContent& content, const OverviewActions& actions,
                                         const ClockReading& now, QWidget* parent)
    : QWidget(parent)
    , actions_(actions) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(spacing);
    for (QBoxLayout* list : std::array<QBoxLayout*, 4>{&attentionLayout_, &countdownLayout_,
                                                       &nextResumesLayout_, &recentLayout_}) {
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(listSpacing);
    }
    activityRowLayout_.setContentsMargins(0, 0, 0, 0);
    // Every part is in the layout before any is shown or hidden: a widget without a parent would
    // show as a window of its own.
    layout_.addWidget(&attention_);
    // From here to the last part the order is the order on the page. The allowance card has no
    // place yet: showAllowance() inserts it before the next resumes when there is something to
    // show.
    layout_.addWidget(&countdownList_);
    layout_.addWidget(&activityRow_);
    layout_.addWidget(&products_);
    layout_.addWidget(&nextResumes_);
    layout_.addWidget(&recent_);

    activityButton_.setText(QStringLiteral("Activity"));
    activityButton_.setIcon(QIcon(systemSymbol("clock", overviewSymbolSize,
                                               palette().color(QPalette::ButtonText), devicePixelRatioF())));
    QObject::connect(&activityButton_, &QPushButton::clicked, this,
                     [navigate = actions.navigate] { navigate(DashboardRoute::activity); });
    activityRowLayout_.addWidget(&activityButton_);
    activityRowLayout_.addStretch(1);
    // The product rows must exist before setContent() runs below, since showProducts() reaches
    // them by index.
    addProducts();
    styleAsSectionHeading(nextResumesHeading_, QStringLiteral("Next resumes"));
    nextResumesLayout_.addWidget(&nextResumesHeading_);
    // The pending cards go before the first count, the sent lines before the second.
    for (QLabel* more : {&morePending_, &moreSent_}) {
        setCaptionText(*more, std::string());
        nextResumesLayout_.addWidget(more);
    }
    styleAsSectionHeading(recentHeading_, QStringLiteral("Recent"));
    recentLayout_.addWidget(&recentHeading_);
    // Comes last because it fills and hides parts that are all in place by now. With shown_ still
    // empty, each part counts as changed and is filled.
    setContent(content, now);
}

// Defined here, where AllowanceCard is a complete type, because the pointer that owns one can only
// delete it then.
OverviewContentView::~OverviewContentView() = default;

// Safe to call with unchanged content: only the clock texts and the allowance are worked out
// again, and the product rows skip a status they already show.
void OverviewContentView::setContent(const OverviewContent& content, const ClockReading& now) {
    KeptFocus keyboard(*this);
    // Points into shown_ itself, so shown_ must not be assigned until the comparisons are done.
    const OverviewContent* before = shown_ ? &*shown_ : nullptr;
    if (!before || before->presentation.issues != content.presentation.issues || before->held != content.held)
        showAttention(content);
    // New cards or other titles need the room for their commands measured again, so the fit
    // follows at once.
    if (!before || before->countdowns != content.countdowns) {
        showCountdowns(content);
        fitCountdowns();
    }
    // Runs after the countdown cards are made, since their timers have no text until then.
    showTime(now);
    showProducts(content);
    // Not guarded by a comparison of contents: the allowance also depends on the date, so the same
    // content can give other lines later. The method compares the resulting lines itself.
    showAllowance(content, now.date);
    if (!before || before->pending != content.pending || before->morePending != content.morePending ||
        before->sent != content.sent || before->moreSent != content.moreSent ||
        before->heldLines != content.heldLines || before->paused != content.paused ||
        before->recoveryEnabled != content.recoveryEnabled ||
        before->cursorRecoveryEnabled != content.cursorRecoveryEnabled)
        showNextResumes(content);
    if (!before || before->recent != content.recent)
        showRecent(content);
    // Stored last, as showAllowance() also reads shown_ to tell the first call from later ones.
    shown_ = content;
    keyboard.restore();
}

// A card stays while its issue is listed: only new issues get new cards.
void OverviewContentView::showAttention(const OverviewContent& content) {
    // The section is shown for issues or for held prompts, as either may be there without the
    // other.
    attention_.setVisible(!content.presentation.issues.empty() || !content.held.empty());
    issues_ = keepRows(
        std::move(issues_), content.presentation.issues, [](const IssueCard& card) { return card.issue.id; },
        [](const DashboardIssue& issue) { return issue.id; },
        [this](const DashboardIssue& issue) { return makeIssueCard(issue); },
        &OverviewContentView::showIssue);
    showInOrder(attentionLayout_, 0, issues_, [](IssueCard& card) -> QWidget& { return card.card; });
    // The lines of the prompts waiting for the user follow the cards; they hold no control.
    heldLines_.clear();
    // These lines are made anew each time. Clearing the list above deletes the old labels, and a
    // deleted widget leaves its layout by itself, so the new lines land at the end, behind the
    // cards.
    for (const std::string& summary : content.held) {
        auto line = std::make_unique<QLabel>();
        setWrappingPlainText(*line, "Waiting for you · " + summary);
        attentionLayout_.addWidget(line.get());
        line->show();
        heldLines_.push_back(std::move(line));
    }
}

// Builds the card with empty texts and lets showIssue() fill it, so that a new card and a kept one
// get their texts the same way.
std::unique_ptr<OverviewContentView::IssueCard>
OverviewContentView::makeIssueCard(const DashboardIssue& issue) {
    auto card = std::make_unique<IssueCard>();
    setSymbol(card->symbol, "exclamationmark.circle", DesignColors::orange(palette()));
    card->textsLayout.setContentsMargins(0, 0, 0, 0);
    card->textsLayout.setSpacing(4);
    setMediumText(card->title, std::string());
    setCaptionText(card->detail, std::string());
    card->textsLayout.addWidget(&card->title);
    card->textsLayout.addWidget(&card->detail);
    // Captures the card and not the issue: a kept card may be given a changed issue under the same
    // id, and the click must open the current one. The pointer holds as long as the button does,
    // since the button is part of the card.
    QObject::connect(&card->action, &QPushButton::clicked, this,
                     [shown = card.get(), actions = actions_] { openIssue(shown->issue, actions); });
    card->row.setParts(card->symbol, card->texts, card->action);
    card->card.content().addWidget(&card->row);
    showIssue(*card, issue);
    return card;
}

void OverviewContentView::showIssue(IssueCard& card, const DashboardIssue& issue) {
    // The whole issue is kept, because its id is the key for the next keepRows() and the click
    // handler reads its id and route.
    card.issue = issue;
    card.title.setText(QString::fromStdString(issue.title));
    card.detail.setText(QString::fromStdString(DashboardPresentation::cursorGuidance(issue.detail)));
    card.action.setText(QString::fromStdString(issue.actionTitle));
}

// A card stays while its prompt counts: only the prompts that began counting get new cards.
void OverviewContentView::showCountdowns(const OverviewContent& content) {
    countdownList_.setVisible(!content.countdowns.empty());
    // Matched by the prompt's id, so a prompt whose title or deadline changes keeps its card, and
    // with it the state of the Cancel button and of the command.
    countdowns_ = keepRows(
        std::move(countdowns_), content.countdowns,
        [](const CountdownCard& card) { return card.id.rawValue; },
        [](const DashboardCountdown& countdown) { return countdown.id.rawValue; },
        [this](const DashboardCountdown& countdown) { return makeCountdownCard(countdown); },
        [](CountdownCard& card, const DashboardCountdown& countdown) { showCountdown(card, countdown); });
    showInOrder(countdownLayout_, 0, countdowns_, [](CountdownCard& card) -> QWidget& { return card.card; });
}

std::unique_ptr<OverviewContentView::CountdownCard>
OverviewContentView::makeCountdownCard(const DashboardCountdown& countdown) {
    auto card = std::make_unique<CountdownCard>();
    // Set once and left alone by showCountdown(): cards are matched by this id, so it cannot
    // change while the card lives. That is why the Cancel handler below may hold a copy of it,
    // unlike the handler of an issue card.
    card->id = countdown.id;
    card->rowLayout.setContentsMargins(0, 0, 0, 0);
    card->textsLayout.setContentsMargins(0, 0, 0, 0);
    card->textsLayout.setSpacing(4);
    setMedium(card->title);
    // In the caption font but not faded: it says what else runs once the countdown ends.
    setCaptionText(card->more, std::string(), false);
    card->timer.setFont(DesignFonts::monospaced());
    // Read and selected with the mouse; Tab passes it by, from the card above to this card's Cancel.
    card->command.setAccessibleName(QStringLiteral("Whole command"));
    card->command.setFocusPolicy(Qt::ClickFocus);
    card->command.hide();
    card->textsLayout.addWidget(&card->title);
    card->textsLayout.addWidget(&card->more);
    card->textsLayout.addWidget(&card->timer);
    card->cancel.setText(QStringLiteral("Cancel"));
    QObject::connect(&card->cancel, &QPushButton::clicked, this,
                     [id = countdown.id, cancel = actions_.cancelPrompt] { cancel(id); });
    card->rowLayout.addWidget(&card->texts, 1);
    card->rowLayout.addWidget(&card->cancel, 0, Qt::AlignTop);
    card->card.content().addWidget(&card->row);
    card->card.content().addWidget(&card->command);
    // Only after the labels and the command have been added to their layouts, because this call
    // may make them visible, and a visible widget without a parent is a window.
    showCountdown(*card, countdown);
    return card;
}

void OverviewContentView::showCountdown(CountdownCard& card, const DashboardCountdown& countdown) {
    const QString title = QString::fromStdString(countdown.title);
    // The button's accessible name is made from the title, so both change together: a title "Run
    // tests" gives "Cancel approval: Run tests", which tells the Cancel buttons of several cards
    // apart.
    if (card.title.text() != title) {
        card.title.setText(title);
        card.cancel.setAccessibleName(QStringLiteral("Cancel approval: ") + title);
    }
    card.more.setText(QString::fromStdString(countdown.more));
    card.more.setVisible(!countdown.more.empty());
    const QString command = QString::fromStdString(countdown.wholeCommand);
    // Compared first, so an update that changes only the deadline or the title leaves the
    // command's view untouched.
    if (command != card.command.command())
        card.command.setCommand(command);
    card.command.setVisible(!command.isEmpty());
    // Only the deadline is stored here; the text comes from showTime(), which has the clock.
    // Without a deadline the timer is hidden, and showTime() passes the card by.
    card.deadline = countdown.deadline;
    card.timer.setVisible(countdown.deadline.has_value());
}

// Takes the height that a countdown card has to fit into. Until the first call there is none,
// which differs from any number, so the first height is always taken up, even zero.
void OverviewContentView::setShownHeight(int height) {
    if (shownHeight_ == height)
        return;
    shownHeight_ = height;
    fitCountdowns();
}

// A change of height alone is left out: the fit depends on the width and the shown height, and
// giving a command other room can itself change this widget's height.
void OverviewContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At another width the titles may take another number of lines.
    if (event->size().width() != event->oldSize().width())
        fitCountdowns();
}

// Gives each command the height that is left once the rest of its card is counted. Does nothing
// until a shown height is known; setShownHeight() runs it again then.
void OverviewContentView::fitCountdowns() {
    if (!shownHeight_)
        return;
    // The width inside a card: the page's layouts have no side margins, so only the card's padding
    // on the left and on the right goes off.
    const int inner = width() - 2 * DashboardCard::padding;
    for (const auto& card : countdowns_) {
        // The title's lines as they are now, not as they were before its text changed.
        settleLayouts(card->row);
        // What the card needs besides the command: padding above and below, the gap between row
        // and command, and the row at this width. With 600 shown and a rest of 150, the command
        // gets 450. The difference is not clamped here, so it drops below zero when the rest alone
        // is taller.
        const int rest =
            2 * DashboardCard::padding + DashboardCard::spacing + card->row.heightForWidth(inner);
        card->command.setRoom(*shownHeight_ - rest);
    }
}

// Touches nothing but the timer texts, so it can run at each tick without comparing contents or
// laying out cards.
void OverviewContentView::showTime(const ClockReading& now) {
    for (const auto& card : countdowns_) {
        if (card->deadline)
            card->timer.setText(
                QString::fromStdString(countdownTimerText(secondsLeft(*card->deadline, now))));
    }
}

void OverviewContentView::addProducts() {
    struct Product {
        std::string_view title;
        SymbolName symbol;
        std::string_view identifier;
    };
    // The order is a contract with showProducts(), which matches statuses to rows by position. A
    // product added or moved here must be added or moved there too.
    const std::array<Product, 3> products{{
        {"Codex", "arrow.clockwise", "dashboard.codex"},
        {"Cursor", "cursorarrow", "dashboard.cursor"},
        {"Claude CLI", "terminal", "dashboard.claude"},
    }};
    bool first = true;
    for (const Product& product : products) {
        // A divider goes before each row but the first, so three rows get two.
        if (!first) {
            auto divider = std::make_unique<QFrame>();
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            products_.content().addWidget(divider.get());
            dividers_.push_back(std::move(divider));
        }
        first = false;
        auto row = std::make_unique<ProductRow>();
        row->rowLayout.setContentsMargins(0, 0, 0, 0);
        setSymbol(row->symbol, product.symbol, palette().color(QPalette::WindowText));
        setMediumText(row->title, std::string(product.title));
        // Turns off the wrapping that the call above set up: a short product name stays on one
        // line, and the status does the wrapping.
        row->title.setWordWrap(false);
        setWrappingPlainText(row->status, std::string());
        row->status.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        showAsSecondaryText(row->status);
        row->rowLayout.addWidget(&row->symbol);
        row->rowLayout.addWidget(&row->title);
        row->rowLayout.addStretch(1);
        // The same stretch as the spacer before it, so the two share the width that is left over
        // and a long status cannot push the title away.
        row->rowLayout.addWidget(&row->status, 1);
        row->row.setObjectName(qText(product.identifier));
        products_.content().addWidget(&row->row);
        productRows_.push_back(std::move(row));
    }
}

void OverviewContentView::showProducts(const OverviewContent& content) {
    // Codex, Cursor, Claude, in the order in which addProducts() made the rows.
    const std::array<const std::string*, 3> statuses{
        &content.presentation.codex, &content.presentation.cursor, &content.presentation.claude};
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        ProductRow& row = *productRows_[index];
        const QString status = QString::fromStdString(*statuses[index]);
        // An empty accessible name marks a row that was never filled. Without that check, a status
        // that is empty from the start would equal the label's empty text and the row would never
        // get its name.
        if (row.status.text() == status && !row.row.accessibleName().isEmpty())
            continue;
        row.status.setText(status);
        row.row.setAccessibleName(row.title.text() + QStringLiteral(", ") + status);
    }
}

// Unlike the lists, this card is rebuilt whole when one of its lines differs, and removed when no
// account has anything to show.
void OverviewContentView::showAllowance(const OverviewContent& content, Date now) {
    std::vector<OverviewAllowance> accounts = content.allowance(now);
    if (shown_ && accounts == allowanceShown_)
        return;
    allowanceShown_ = std::move(accounts);
    // The old card goes before the new one is made, which also takes it out of the page's layout.
    allowance_.reset();
    if (allowanceShown_.empty())
        return;
    allowance_ = std::make_unique<AllowanceCard>();
    AllowanceCard& card = *allowance_;
    card.headerLayout.setContentsMargins(0, 0, 0, 0);
    card.title.setText(QStringLiteral("Allowance"));
    card.title.setFont(DesignFonts::headline(card.title.font()));
    card.accounts.setText(QStringLiteral("Accounts"));
    QObject::connect(&card.accounts, &QPushButton::clicked, this,
                     [navigate = actions_.navigate] { navigate(DashboardRoute::accounts); });
    card.headerLayout.addWidget(&card.title);
    card.headerLayout.addStretch(1);
    card.headerLayout.addWidget(&card.accounts);
    card.card.content().addWidget(&card.header);
    for (const OverviewAllowance& account : allowanceShown_) {
        auto lines = std::make_unique<AllowanceCard::Account>();
        lines->linesLayout.setContentsMargins(0, 0, 0, 0);
        lines->linesLayout.setSpacing(5);
        setMediumText(lines->name, account.name);
        setCaptionText(lines->usage, account.usage);
        setCaptionText(lines->ceiling, account.ceiling, false);
        lines->linesLayout.addWidget(&lines->name);
        lines->linesLayout.addWidget(&lines->usage);
        lines->linesLayout.addWidget(&lines->ceiling);
        card.card.content().addWidget(&lines->lines);
        card.rows.push_back(std::move(lines));
    }
    // Looked up rather than fixed. With the four parts above at 0 to 3, the next resumes are at 4;
    // the card takes 4 and they move to 5. The old card is already gone, so a rebuild finds the
    // same place.
    layout_.insertWidget(layout_.indexOf(&nextResumes_), &card.card);
    card.card.show();
}

// Reads the labels and not allowanceShown_, so it gives what is on screen: one string for each
// account with name, usage and ceiling on lines of their own, and an empty list when there is no
// card.
std::vector<std::string> OverviewContentView::allowanceLines() const {
    std::vector<std::string> lines;
    if (!allowance_)
        return lines;
    for (const auto& account : allowance_->rows) {
        lines.push_back((account->name.text() + "\n" + account->usage.text() + "\n" + account->ceiling.text())
                            .toStdString());
    }
    return lines;
}

// A card stays while its action is pending, and a line while its action is listed as sent: only
// new ones are made, so that a list costs the page no more than the rows it gained.
void OverviewContentView::showNextResumes(const OverviewContent& content) {
    // What each action's card says of its hold, as the content was built: empty for none.
    const auto heldLineOf = [&content](const ContinuationAction& action) {
        // The held lines run parallel to the pending actions, so the action's position picks its
        // line. An action at index 2 with only two held lines gets an empty string, which
        // showPending() takes as not held.
        const auto index = static_cast<std::size_t>(
            std::find(content.pending.begin(), content.pending.end(), action) - content.pending.begin());
        return index < content.heldLines.size() ? content.heldLines[index] : std::string();
    };
    pending_ = keepRows(
        std::move(pending_), content.pending, [](const PendingCard& card) { return card.action.id.text(); },
        [](const ContinuationAction& action) { return action.id.text(); },
        [this, &heldLineOf](const ContinuationAction& action) {
            std::unique_ptr<PendingCard> card = makePendingCard();
            showPending(*card, action, heldLineOf(action));
            return card;
        },
        [&heldLineOf](PendingCard& card, const ContinuationAction& action) {
            showPending(card, action, heldLineOf(action));
        });
    showInOrder(nextResumesLayout_, 1, pending_, // after the heading
                [](PendingCard& card) -> QWidget& { return card.card; });
    showMore(morePending_, content.morePending);
    // Sent lines are matched apart from the pending cards, so an action that moves from pending to
    // sent loses its card and gets a line.
    sentLines_ = keepRows(
        std::move(sentLines_), content.sent, [](const SentLine& line) { return line.id.text(); },
        [](const ContinuationAction& action) { return action.id.text(); },
        [this](const ContinuationAction& action) { return makeSentLine(action); },
        &OverviewContentView::showSent);
    // The start depends on how many cards came before: with the heading at 0 and two cards at 1
    // and 2, the first count is at 3 and the sent lines begin at 4. The cards must therefore be
    // placed first.
    showInOrder(nextResumesLayout_, nextResumesLayout_.indexOf(&morePending_) + 1, sentLines_,
                [](SentLine& line) -> QWidget& { return line.row; });
    showMore(moreSent_, content.moreSent);
    // The counts play no part here: they are inside this section and hidden with it when both
    // lists are empty.
    nextResumes_.setVisible(!content.pending.empty() || !content.sent.empty());
}

// Returns a card without an action; the caller must run showPending() on it before it can be
// clicked.
std::unique_ptr<OverviewContentView::PendingCard> OverviewContentView::makePendingCard() {
    auto card = std::make_unique<PendingCard>();
    setMediumText(card->title, std::string());
    card->card.content().addWidget(&card->title);
    setCaptionText(card->held, std::string());
    card->card.content().addWidget(&card->held);
    setCaptionText(card->due, std::string());
    card->card.content().addWidget(&card->due);
    setCaptionText(card->reason, std::string());
    card->card.content().addWidget(&card->reason);
    card->buttonsLayout.setContentsMargins(0, 0, 0, 0);
    card->resumeNow.setText(QStringLiteral("Resume now"));
    // The action is read from the card at the click, so a card kept through updates acts on what
    // it shows at that moment.
    QObject::connect(&card->resumeNow, &QPushButton::clicked, this,
                     [shown = card.get(), expedite = actions_.expedite] { expedite(shown->action.id); });
    QObject::connect(&card->cancelRetry, &QPushButton::clicked, this,
                     [this, shown = card.get()] { askToCancel(shown->action); });
    card->buttonsLayout.addWidget(&card->resumeNow);
    card->buttonsLayout.addWidget(&card->cancelRetry);
    card->buttonsLayout.addStretch(1);
    card->card.content().addWidget(&card->buttons);
    return card;
}

void OverviewContentView::showPending(PendingCard& card, const ContinuationAction& action,
                                      const std::string& heldLine) {
    // A held line does two things: it is shown, and it disables "Resume now". Cancelling stays
    // possible either way.
    const bool held = !heldLine.empty();
    card.action = action;
    card.title.setText(QString::fromStdString(OverviewContent::chatTitle(action)));
    card.held.setText(QString::fromStdString(heldLine));
    card.held.setVisible(held);
    card.due.setText(QString::fromStdString(shownDate(action.due)));
    card.reason.setText(QString::fromStdString(action.reason));
    // The reason is shown only while the action waits; in other states it stays hidden even when
    // there is a text.
    card.reason.setVisible(action.state == ContinuationState::waiting && !action.reason.empty());
    card.resumeNow.setEnabled(!held);
    card.cancelRetry.setText(QString::fromStdString(OverviewContent::cancelTitle(action)));
}

std::unique_ptr<OverviewContentView::SentLine>
OverviewContentView::makeSentLine(const ContinuationAction& action) {
    auto line = std::make_unique<SentLine>();
    line->rowLayout.setContentsMargins(0, 0, 0, 0);
    setSymbol(line->symbol, "paperplane", palette().color(QPalette::WindowText));
    setWrappingPlainText(line->text, std::string());
    line->rowLayout.addWidget(&line->symbol, 0, Qt::AlignTop);
    line->rowLayout.addWidget(&line->text, 1);
    showSent(*line, action);
    return line;
}

void OverviewContentView::showSent(SentLine& line, const ContinuationAction& action) {
    // The id is the key by which the next update finds this line again.
    line.id = action.id;
    line.text.setText(QString::fromStdString(OverviewContent::chatTitle(action) + " · " +
                                             DashboardPresentation::deliveryLabel(action)));
}

// Nothing brings a cancelled action back: the cancel is asked first, with Return keeping it.
void OverviewContentView::askToCancel(const ContinuationAction& action) {
    // All texts are taken from the action now, and the answer's handler keeps a copy of the id
    // only: the card that owns the action may be gone before the user answers.
    const OverviewContent::CancelQuestion question = OverviewContent::cancelQuestion(action);
    // A question still open gives way to the new one, so cancelQuestion_ stands for one sheet at a
    // time.
    dismissSheet(cancelQuestion_);
    cancelQuestion_ = openConfirmation(*this,
                                       {.title = QString::fromStdString(question.title),
                                        .message = QString::fromStdString(question.message),
                                        .action = QString::fromStdString(question.action),
                                        .kind = ConfirmationKind::irreversible,
                                        .dismiss = QString::fromStdString(question.keep)},
                                       [this, id = action.id](bool cancel) {
                                           dismissSheet(cancelQuestion_);
                                           // Any other answer leaves the action as it was.
                                           if (cancel)
                                               actions_.cancelRetry(id);
                                       });
}

void OverviewContentView::showMore(QLabel& line, std::size_t count) {
    line.setText(QString::fromStdString(OverviewContent::moreText(count)));
    line.setVisible(count > 0);
}

// A row stays while its entry is among the newest: a new entry builds one row, and the rows of
// the others keep their texts.
void OverviewContentView::showRecent(const OverviewContent& content) {
    // Hides the heading together with the rows, since both are inside this widget.
    recent_.setVisible(!content.recent.empty());
    recentRows_ = keepRows(
        std::move(recentRows_), content.recent, [](const CompactActivityRow& row) { return row.entry().id; },
        [](const UnifiedActivity& entry) { return entry.id; },
        [](const UnifiedActivity& entry) { return std::make_unique<CompactActivityRow>(entry); },
        [](CompactActivityRow& row, const UnifiedActivity& entry) { row.setEntry(entry); });
    showInOrder(recentLayout_, 1, recentRows_, // after the heading
                [](CompactActivityRow& row) -> QWidget& { return row; });
}

} // namespace corvane::ui
