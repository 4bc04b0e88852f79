#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/settings/ConnectionDetailsView.hpp"
#include "app/ui/settings/QualificationChecksView.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <vector>

namespace corvane {
class AccountRoutingSettings;
}

namespace corvane::ui {

// The account routing settings on the Advanced page: the groups "Connection details" and
// "Connection checks & guided setup", each open exactly while the dashboard focuses its setup
// section, the page's result line, and the three confirmations of the connection checks. The
// places of the projects, scheduling and routing-decision groups stay empty in this release.
class AccountRoutingSettingsView final : public QWidget {
public:
    // `focusChanged` tells when the dashboard's focused setup section changes.
    AccountRoutingSettingsView(std::shared_ptr<AccountRoutingSettings> settings,
                               boost::asio::any_io_executor main, ChangeSignal& focusChanged,
                               QWidget* parent = nullptr);

    AccountRoutingSettings& settings() const { return *settings_; }
    CollapsibleGroup& connectionsGroup() { return connectionsGroup_; }
    CollapsibleGroup& checksGroup() { return checksGroup_; }
    ConnectionDetailsView& details() { return details_; }
    QualificationChecksView& checks() { return checks_; }
    QLabel& result() { return result_; }
    // The element carrying a setup section's scroll identity: the group of `connections` or
    // `qualification`; none for any other section.
    QWidget* sectionElement(SetupSection section);
    // The confirmations, while shown.
    QMessageBox* boundedCheck() const { return boundedCheck_.get(); }
    QMessageBox* stoppedCheck() const { return stoppedCheck_.get(); }
    QMessageBox* stoppedTurn() const { return stoppedTurn_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFocus();
    void showResult();
    void showBoundedCheck();
    void showStoppedCheck();
    void showStoppedTurn();

    std::shared_ptr<AccountRoutingSettings> settings_;
    QVBoxLayout layout_{this};
    CollapsibleGroup connectionsGroup_;
    CollapsibleGroup checksGroup_;
    ConnectionDetailsView& details_; // the groups' contents
    QualificationChecksView& checks_;
    QLabel result_;
    std::unique_ptr<QMessageBox> boundedCheck_;
    std::unique_ptr<QMessageBox> stoppedCheck_;
    std::unique_ptr<QMessageBox> stoppedTurn_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
