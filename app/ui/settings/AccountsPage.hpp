#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/ui/kit/EmptyStateView.hpp"
#include "app/ui/settings/AccountSummaryCard.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {
class Clock;
class ContinuationCoordinator;
class DashboardNavigation;
} // namespace corvane

namespace corvane::ui {

// The Accounts page: one card per verified Codex account of the worker's routing snapshot, with
// the ways to the connection setup when accounts are missing, unverified or misconfigured.
// Redrawn after every poll of the coordinator.
class AccountsPage final : public QWidget {
public:
    using Setup = std::function<void(SetupSection)>;

    // The coordinator and the navigation outlive the page; the clock dates the usage labels.
    AccountsPage(std::shared_ptr<ContinuationCoordinator> continuation, DashboardNavigation& navigation,
                 std::shared_ptr<const Clock> clock, boost::asio::any_io_executor main, Setup setup,
                 QWidget* parent = nullptr);
    ~AccountsPage() override;

    SettingsPage& frame() { return frame_; }
    const QLabel& issue() const { return issue_; }
    const QWidget& emptyState() const { return emptyState_; }
    const std::vector<std::unique_ptr<AccountSummaryCard>>& cards() const { return cards_; }
    const QLabel& unverifiedNote() const { return unverifiedNote_; }
    QPushButton& reviewSetupButton() { return reviewSetup_; }
    QPushButton& setUpConnectionsButton() { return setUpConnections_; }
    QPushButton& reviewConnectionsButton() { return reviewConnections_; }

private:
    void refresh();
    void openConnectionsSetup();

    std::shared_ptr<ContinuationCoordinator> continuation_;
    DashboardNavigation& navigation_;
    std::shared_ptr<const Clock> clock_;
    boost::asio::any_io_executor main_;
    Setup setup_;
    QVBoxLayout layout_{this};
    SettingsPage frame_;
    QVBoxLayout contentLayout_{&frame_.content()};
    QLabel issue_;
    QPushButton reviewSetup_{"Review account setup"};
    EmptyStateView emptyState_{"No verified accounts yet",
                               "Open your signed-in tools, then review their connection "
                               "checks.",
                               "person.crop.circle"};
    QPushButton setUpConnections_{"Set up connections"};
    QWidget cardList_;
    QVBoxLayout cardLayout_{&cardList_};
    QLabel unverifiedNote_;
    QPushButton reviewConnections_{"Review connections"};
    std::vector<std::unique_ptr<AccountSummaryCard>> cards_;
    ChangeSignal::Connection snapshotChanged_;
};

} // namespace corvane::ui
