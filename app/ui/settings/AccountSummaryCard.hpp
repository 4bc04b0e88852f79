#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/ui/kit/FlowRow.hpp"
#include "app/ui/kit/FocusHolder.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "app/ui/settings/ConfirmationWatch.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "kit/ChangeSignal.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {
class AccountBudgetDraft;
class Clock;
} // namespace corvane

namespace corvane::ui {

// One usage window of an account: its label and "… % used", a bar, and when it resets.
struct AccountWindowRow final : QWidget {
    AccountWindowRow();

    QVBoxLayout layout{this};
    QWidget line;
    QHBoxLayout lineLayout{&line};
    QLabel label;
    QLabel used;
    QProgressBar bar;
    QLabel resets;
};

// One desktop connection of an account: "Desktop" and whether its connection check is recorded.
struct AccountConnectionRow final : QWidget {
    AccountConnectionRow();

    QHBoxLayout layout{this};
    QLabel symbol;
    QLabel title;
    QLabel status;
};

// The card of one verified account on the Accounts page: its usage (redrawn every second), its
// usage windows, the allowance ceiling and included-only switch edited through the account's
// budget editor, and its desktop connections.
class AccountSummaryCard final : public QFrame {
public:
    using Setup = std::function<void(SetupSection)>;

    // Between the buttons of a row, across and down.
    static constexpr int buttonSpacing = 6;

    // The draft and the clock outlive nothing: the card holds them.
    AccountSummaryCard(AccountSummary summary, std::shared_ptr<AccountBudgetDraft> draft,
                       std::shared_ptr<const Clock> clock, boost::asio::any_io_executor main, Setup setup,
                       QWidget* parent = nullptr);
    ~AccountSummaryCard() override;

    // The account as the latest routing snapshot summarises it; a changed budget reaches the draft.
    void setSummary(AccountSummary summary, const std::optional<WorkerSnapshot>& snapshot);
    // Draws the usage label again for the clock's present time.
    void redrawUsage();

    const AccountSummary& summary() const { return summary_; }
    const QLabel& usageText() const { return usageText_; }
    const QTimer& usageTimer() const { return usageTimer_; }
    const QLabel& billing() const { return billing_; }
    const std::vector<std::unique_ptr<AccountWindowRow>>& windowRows() const { return windowRows_; }
    const QLabel& lastFetched() const { return lastFetched_; }
    QLineEdit& ceiling() { return ceiling_; }
    const QLabel& savedPolicy() const { return savedPolicy_; }
    QCheckBox& includedSwitch() { return included_; }
    const QLabel& message() const { return message_; }
    // What the user's confirmation of the billing let go: the messages that waited for it.
    const QLabel& sentLine() const { return sent_; }
    const QLabel& error() const { return error_; }
    QPushButton& retryButton() { return retry_; }
    QPushButton& useSavedButton() { return useSaved_; }
    const std::vector<std::unique_ptr<AccountConnectionRow>>& connectionRows() const {
        return connectionRows_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSummary();
    void showDraft();
    // Says which of the messages that waited for the billing were sent since the user confirmed it.
    void showSent();
    // Takes the line that said which messages the confirmation let go off the card.
    void forgetConfirmation();
    // Whether the window's keyboard is in `part`, or held by the card for a button of it.
    bool keyboardIn(const QWidget& part) const;
    void commit();

    AccountSummary summary_;
    std::optional<WorkerSnapshot> snapshot_;
    std::shared_ptr<AccountBudgetDraft> draft_;
    std::shared_ptr<const Clock> clock_;
    boost::asio::any_io_executor main_;
    Setup setup_;

    QVBoxLayout layout_{this};
    QWidget header_;
    QHBoxLayout headerLayout_{&header_};
    QLabel name_;
    QLabel billing_;
    QWidget usage_;
    QHBoxLayout usageLayout_{&usage_};
    QLabel usageSymbol_;
    QLabel usageText_;
    QWidget windows_;
    QVBoxLayout windowsLayout_{&windows_};
    QLabel lastFetched_;
    QFrame firstDivider_;
    QWidget ceilingRow_;
    QHBoxLayout ceilingLayout_{&ceilingRow_};
    QLabel ceilingTitle_;
    QLineEdit ceiling_;
    QLabel percent_;
    QLabel savedPolicy_;
    WrappingCheckBox included_{"Included allowance confirmed; paid overage is disabled"};
    StatusLine message_; // in its kept room, shown once the user edited the policy here
    StatusLine sent_;    // its room kept while messages wait for the billing, and after it is confirmed
    QLabel error_;
    QWidget errorButtons_;
    // The buttons side by side where there is room, else one under the other.
    FlowRow errorButtonsLayout_{buttonSpacing, &errorButtons_};
    QPushButton retry_{"Retry save"};
    QPushButton useSaved_{"Use saved policy"};
    QFrame secondDivider_;
    QWidget connections_;
    QVBoxLayout connectionsLayout_{&connections_};
    QWidget setupButtons_;
    FlowRow setupButtonsLayout_{buttonSpacing, &setupButtons_};
    QPushButton connectionDetails_{"Connection details"};
    QPushButton updateUsage_{"Update usage && setup\u2026"}; // "&&" shows one "&"
    bool edited_ = false;                                    // the user edited this card's policy
    std::vector<Uuid> heldForBilling_; // the messages waiting for the billing the user confirmed
    std::vector<std::unique_ptr<AccountWindowRow>> windowRows_;
    std::vector<std::unique_ptr<AccountConnectionRow>> connectionRows_;
    QTimer usageTimer_;
    FocusHolder keyboard_{*this}; // the card holds the focus while a control of it is being saved
    ConfirmationWatch policyActs_{[this] { forgetConfirmation(); }};
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
