#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ContinuationCoordinator;

// The account routing settings of the Advanced page: the groups "Connection details" and
// "Connection checks & guided setup", opened through the dashboard's one focused setup section,
// the page's sender of routing commands with its busy flag and result line, the connection
// checks' dialogs and the routing-policy edits (the workspace-sharing review and the reset
// lookahead). It reads the coordinator's latest snapshot and changes nothing itself: every change
// leaves as one worker command through the coordinator.
//
// Main thread only. Its command tasks hold it weakly; create it with create().
class AccountRoutingSettings final : public std::enable_shared_from_this<AccountRoutingSettings> {
    struct Token {};

public:
    static constexpr std::string_view anotherChangeSaving =
        "Another change is saving. Your edit is retained; retry shortly.";

    // The dashboard's focused setup section, read and written by the groups that open with it.
    struct SectionFocus {
        std::function<std::optional<SetupSection>()> get;
        std::function<void(std::optional<SetupSection>)> set;
    };

    static std::shared_ptr<AccountRoutingSettings> create(boost::asio::any_io_executor main,
                                                          std::shared_ptr<ContinuationCoordinator> controller,
                                                          SectionFocus focus);
    AccountRoutingSettings(Token, boost::asio::any_io_executor main,
                           std::shared_ptr<ContinuationCoordinator> controller, SectionFocus focus);

    const std::shared_ptr<ContinuationCoordinator>& controller() const { return controller_; }
    // The snapshot's routing part, or the empty routing snapshot.
    RoutingSnapshot routing() const;

    // The group of the section is open exactly while it is the focused section; opening one
    // focuses it (closing every other group bound this way), closing it focuses none.
    bool sectionOpen(SetupSection section) const;
    void setSectionOpen(SetupSection section, bool open);

    // The page's sender: one routing command at a time, reported on the result line.
    void sendRouting(RoutingCommand command);

    // Connection checks.
    bool canRegister() const;
    // "Inspect and register": registers the Codex home and executable typed.
    void registerCodexSignIn();
    bool canReviewQualification() const;
    // "Review bounded delivery check…".
    void reviewQualification();
    // "Send reviewed check", then the dialog closes; cancelling closes it without sending.
    void sendReviewedQualification();
    void closeQualificationReview();
    // "Review stopped check…"; "Stopped — resolve check" sends and closes; closing clears it.
    void reviewStoppedCheck(NativeQualificationHold hold);
    void resolveStoppedCheck();
    void closeStoppedCheck();
    // "Review stopped turns…"; "Stopped — release reservation" releases and closes.
    void reviewStoppedTurn(ContinuationAction action);
    void releaseStoppedTurn();
    void closeStoppedTurn();
    // Releases the reservation of a turn whose run stopped, straight through the coordinator:
    // neither checks nor changes `busy`.
    void releaseReservation(const ContinuationAction& action);

    // Routing policy: the lookahead text taken from routing each time the view comes on screen.
    void fillResetText();
    // Validates the lookahead text and sends the changed configuration.
    void applyResetLookahead();
    // The lookahead field's focus; leaving the field applies the lookahead.
    void setEditingReset(bool editing);
    // The sharing review's buttons: "Cancel" and "Apply reviewed sharing".
    void cancelSharingReview();
    void applyReviewedSharing();

    // The view's own state, all observable. The fields a control edits are writable.
    Published<ProjectRoutingPolicy>& project() { return project_; }
    const Published<ProjectRoutingPolicy>& project() const { return project_; }
    const Published<std::optional<ProjectRoutingPolicy>>& projectBase() const { return projectBase_; }
    Published<bool>& reviewingSharing() { return reviewingSharing_; }
    const Published<bool>& reviewingSharing() const { return reviewingSharing_; }
    const Published<bool>& busy() const { return busy_; }
    const Published<std::optional<std::string>>& result() const { return result_; }
    Published<std::string>& profileRoot() { return profileRoot_; }
    const Published<std::string>& profileRoot() const { return profileRoot_; }
    Published<std::string>& profileApp() { return profileApp_; }
    const Published<std::string>& profileApp() const { return profileApp_; }
    Published<std::string>& qualificationThread() { return qualificationThread_; }
    const Published<std::string>& qualificationThread() const { return qualificationThread_; }
    Published<std::string>& resetText() { return resetText_; }
    const Published<std::string>& resetText() const { return resetText_; }
    const Published<std::optional<NativeQualificationHold>>& resolving() const { return resolving_; }
    const Published<std::optional<ContinuationAction>>& resolvingContinuation() const {
        return resolvingContinuation_;
    }
    const Published<bool>& editingReset() const { return editingReset_; }
    const Published<bool>& reviewingQualification() const { return reviewingQualification_; }

private:
    boost::asio::any_io_executor main_;
    std::shared_ptr<ContinuationCoordinator> controller_;
    SectionFocus focus_;

    Published<ProjectRoutingPolicy> project_;
    Published<std::optional<ProjectRoutingPolicy>> projectBase_{std::nullopt};
    Published<bool> reviewingSharing_{false};
    Published<bool> busy_{false};
    Published<std::optional<std::string>> result_{std::nullopt};
    Published<std::string> profileRoot_{};
    Published<std::string> profileApp_{};
    Published<std::string> qualificationThread_{};
    Published<std::string> resetText_{};
    Published<std::optional<NativeQualificationHold>> resolving_{std::nullopt};
    Published<std::optional<ContinuationAction>> resolvingContinuation_{std::nullopt};
    Published<bool> editingReset_{false};
    Published<bool> reviewingQualification_{false};
};

} // namespace corvane
