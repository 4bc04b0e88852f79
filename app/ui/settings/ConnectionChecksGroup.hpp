#pragma once

#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/QualificationChecksView.hpp"
#include "app/ui/settings/SetupSectionGroup.hpp"
#include "app/ui/settings/SharingReviewSheet.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

namespace corvane {
class AccountRoutingSettings;
}

namespace corvane::ui {

// The group "Connection checks & guided setup" with what the account routing settings attach
// after their groups: the page's result line, the three confirmations of the connection checks
// and the workspace-sharing review. Each time it comes on screen the settings take the lookahead
// from routing.
class ConnectionChecksGroup final : public QWidget {
public:
    ConnectionChecksGroup(std::shared_ptr<AccountRoutingSettings> settings, ChangeSignal& focusChanged,
                          QWidget* parent = nullptr);

    SetupSectionGroup& section() { return group_; }
    CollapsibleGroup& group() { return group_.group(); }
    QualificationChecksView& checks() { return checks_; }
    QLabel& result() { return result_; }
    // The confirmations, while shown.
    ConfirmationDialog* boundedCheck() const { return boundedCheck_.get(); }
    ConfirmationDialog* stoppedCheck() const { return stoppedCheck_.get(); }
    ConfirmationDialog* stoppedTurn() const { return stoppedTurn_.get(); }
    SharingReviewSheet* sharingReview() const { return sharingReview_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showResult();
    void showBoundedCheck();
    void showStoppedCheck();
    void showStoppedTurn();
    // Opens, refreshes or closes the sharing review as the settings, the project under review and
    // the known accounts change.
    void showSharingReview();

    std::shared_ptr<AccountRoutingSettings> settings_;
    QVBoxLayout layout_{this};
    SetupSectionGroup group_;
    QualificationChecksView& checks_; // the group's content
    QLabel result_;
    std::unique_ptr<ConfirmationDialog> boundedCheck_;
    std::unique_ptr<ConfirmationDialog> stoppedCheck_;
    std::unique_ptr<ConfirmationDialog> stoppedTurn_;
    std::unique_ptr<SharingReviewSheet> sharingReview_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
