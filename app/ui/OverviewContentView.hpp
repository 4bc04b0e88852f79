#pragma once

#include "app/presentation/DashboardIssue.hpp"
#include "app/presentation/OverviewContent.hpp"
#include "app/ui/CountdownText.hpp"
#include "app/ui/DashboardCard.hpp"
#include "app/ui/OverviewActions.hpp"
#include "app/ui/kit/ActionRow.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QResizeEvent;

namespace corvane::ui {

class CompactActivityRow;

// The overview's layout of an OverviewContent, top to bottom: the attention list, the countdown
// cards, the activity link, the product status card, the allowance card, the next resumes and
// the recent activity, each part only when it has something to show. It follows the content in
// place: a new content changes only the parts that differ, and a card stays while what it shows
// is listed (an issue, a countdown, a pending message), taking its new texts, so that the
// keyboard stays on the button it is on; when that button goes or is disabled, the keyboard goes
// to its nearest neighbour on the page. The recent rows and product lines take their new texts.
class OverviewContentView final : public QWidget {
public:
    static constexpr int spacing = 20;
    static constexpr int listSpacing = 8;

    OverviewContentView(const OverviewContent& content, const OverviewActions& actions,
                        const ClockReading& now, QWidget* parent = nullptr);
    ~OverviewContentView() override;

    // Shows the content, changing only the parts that differ from the content shown before.
    void setContent(const OverviewContent& content, const ClockReading& now);
    // Sets the countdown timers for the time.
    void showTime(const ClockReading& now);
    // How much of the page its view shows, less its margins: no countdown card is taller, its
    // command scrolling inside it past that, so that the card's Cancel can stay in view while the
    // command is read to its end. Without it the cards show their commands whole.
    void setShownHeight(int height);

    // The parts, for tests.
    struct IssueCard;
    struct CountdownCard;
    struct PendingCard;
    struct ProductRow;
    struct SentLine;
    const std::vector<std::unique_ptr<IssueCard>>& issues() const { return issues_; }
    const std::vector<std::unique_ptr<QLabel>>& heldLines() const { return heldLines_; }
    const std::vector<std::unique_ptr<CountdownCard>>& countdowns() const { return countdowns_; }
    const std::vector<std::unique_ptr<PendingCard>>& pendingCards() const { return pending_; }
    const std::vector<std::unique_ptr<SentLine>>& sentLines() const { return sentLines_; }
    // The lines that count the pending and the sent actions beyond those listed.
    const QLabel& morePendingLine() const { return morePending_; }
    const QLabel& moreSentLine() const { return moreSent_; }
    const std::vector<std::unique_ptr<CompactActivityRow>>& recentRows() const { return recentRows_; }
    const std::vector<std::unique_ptr<ProductRow>>& productRows() const { return productRows_; }
    // The allowance card's account lines, "name\nusage\nceiling" each; empty without the card.
    std::vector<std::string> allowanceLines() const;
    bool showsAllowance() const { return allowance_ != nullptr; }
    bool showsNextResumes() const { return nextResumes_.isVisibleTo(this); }
    QPushButton& activityButton() { return activityButton_; }
    // The question before a pending action is cancelled, while it is asked.
    ConfirmationDialog* cancelQuestion() const { return cancelQuestion_.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct AllowanceCard;

    void showAttention(const OverviewContent& content);
    std::unique_ptr<IssueCard> makeIssueCard(const DashboardIssue& issue);
    static void showIssue(IssueCard& card, const DashboardIssue& issue);
    void showCountdowns(const OverviewContent& content);
    std::unique_ptr<CountdownCard> makeCountdownCard(const DashboardCountdown& countdown);
    static void showCountdown(CountdownCard& card, const DashboardCountdown& countdown);
    // Gives each countdown card's command the room that the card's other parts leave it within
    // the shown height.
    void fitCountdowns();
    void addProducts();
    void showProducts(const OverviewContent& content);
    void showAllowance(const OverviewContent& content, Date now);
    void showNextResumes(const OverviewContent& content);
    std::unique_ptr<PendingCard> makePendingCard();
    // `heldLine`: what the card says of the action's hold, empty when it is not held.
    static void showPending(PendingCard& card, const ContinuationAction& action, const std::string& heldLine);
    std::unique_ptr<SentLine> makeSentLine(const ContinuationAction& action);
    static void showSent(SentLine& line, const ContinuationAction& action);
    void askToCancel(const ContinuationAction& action);
    // Shows "and N more" on the line, or hides it when nothing is left out.
    static void showMore(QLabel& line, std::size_t count);
    void showRecent(const OverviewContent& content);

    OverviewActions actions_;
    std::optional<OverviewContent> shown_;
    std::optional<int> shownHeight_;
    std::vector<OverviewAllowance> allowanceShown_;
    QVBoxLayout layout_{this};
    QWidget attention_;
    QVBoxLayout attentionLayout_{&attention_};
    QWidget countdownList_;
    QVBoxLayout countdownLayout_{&countdownList_};
    QWidget activityRow_;
    QHBoxLayout activityRowLayout_{&activityRow_};
    QPushButton activityButton_;
    DashboardCard products_;
    QWidget nextResumes_;
    QVBoxLayout nextResumesLayout_{&nextResumes_};
    QLabel nextResumesHeading_;
    QLabel morePending_;
    QLabel moreSent_;
    QWidget recent_;
    QVBoxLayout recentLayout_{&recent_};
    QLabel recentHeading_;

    std::vector<std::unique_ptr<IssueCard>> issues_;
    std::vector<std::unique_ptr<QLabel>> heldLines_;
    std::vector<std::unique_ptr<CountdownCard>> countdowns_;
    std::vector<std::unique_ptr<ProductRow>> productRows_;
    std::vector<std::unique_ptr<QFrame>> dividers_;
    std::unique_ptr<AllowanceCard> allowance_;
    std::vector<std::unique_ptr<PendingCard>> pending_;
    std::vector<std::unique_ptr<SentLine>> sentLines_;
    std::vector<std::unique_ptr<CompactActivityRow>> recentRows_;
    std::unique_ptr<ConfirmationDialog> cancelQuestion_;
};

// The parts' widgets, declared here so that tests can read them.
struct OverviewContentView::IssueCard {
    DashboardIssue issue;
    DashboardCard card;
    ActionRow row;
    QLabel symbol;
    QWidget texts;
    QVBoxLayout textsLayout{&texts};
    QLabel title;
    QLabel detail;
    QPushButton action;
};

// A prompt counting down: its title whole, wrapped, what its summary leaves out and its timer, with
// Cancel beside the title's first line, and under them, where the summary leaves some of it out,
// the whole command across the card.
struct OverviewContentView::CountdownCard {
    PromptID id;
    DashboardCard card;
    QWidget row;
    QHBoxLayout rowLayout{&row};
    QWidget texts;
    QVBoxLayout textsLayout{&texts};
    CountdownText title;
    QLabel more; // what the title's summary leaves out of what is approved
    QLabel timer;
    CommandLineText command; // shown only where the summary leaves some of the command out
    QPushButton cancel;
    std::optional<ClockReading> deadline;
};

struct OverviewContentView::PendingCard {
    ContinuationAction action;
    DashboardCard card;
    QLabel title;
    QLabel held;
    QLabel due;
    StatusLine reason; // why it waits; its room is kept, so that the buttons stay where they are
    QWidget buttons;
    QHBoxLayout buttonsLayout{&buttons};
    QPushButton resumeNow;
    QPushButton cancelRetry;
};

struct OverviewContentView::SentLine {
    Uuid id;
    QWidget row;
    QHBoxLayout rowLayout{&row};
    QLabel symbol;
    QLabel text;
};

struct OverviewContentView::ProductRow {
    QWidget row;
    QHBoxLayout rowLayout{&row};
    QLabel symbol;
    QLabel title;
    QLabel status;
};

} // namespace corvane::ui
