/*
 * Builds a settings page of two collapsible groups and a result line, all fed by one shared model.
 * Changes travel from the model's signals to the show functions, which read the model's current
 * state and update the widgets or open and close confirmation dialogs. The user's toggles and
 * answers go the other way, as calls on the model.
 */
#include "app/ui/settings/AccountRoutingSettingsView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/QualificationChecks.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"

namespace corvane::ui {
namespace {

// The length is passed along because a string_view need not end in a null character. It counts
// bytes, not characters: a dash of three UTF-8 bytes becomes one character in the QString.
QString routingText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The settings parameter is moved from first, so the groups take their copies from settings_,
// which must be declared before them in the class. details_ and checks_ refer to the groups'
// contents and so must come after the groups. Their casts are unchecked: each type has to match
// the view made for its group above.
AccountRoutingSettingsView::AccountRoutingSettingsView(std::shared_ptr<AccountRoutingSettings> settings,
                                                       boost::asio::any_io_executor main,
                                                       ChangeSignal& focusChanged, QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , connectionsGroup_("Connection details",
                        std::make_unique<ConnectionDetailsView>(settings_, std::move(main)))
    , checksGroup_("Connection checks & guided setup", std::make_unique<QualificationChecksView>(settings_))
    , details_(static_cast<ConnectionDetailsView&>(connectionsGroup_.content()))
    , checks_(static_cast<QualificationChecksView&>(checksGroup_.content())) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(12);
    layout_.addWidget(&connectionsGroup_);
    // The projects and scheduling groups would sit here, and the routing decisions after the
    // checks; this release builds none of them.
    layout_.addWidget(&checksGroup_);
    // Plain text, so that a result containing something like "<b>" is shown as written and not
    // read as markup.
    result_.setTextFormat(Qt::PlainText);
    result_.setWordWrap(true);
    result_.setFont(DesignFonts::caption2(result_.font()));
    showAsSecondaryText(result_);
    layout_.addWidget(&result_);
    // Takes up the spare height, so the groups stay together at the top when they are collapsed.
    layout_.addStretch(1);

    // The lambdas below capture the model object this reference names, not the local name, so they
    // stay usable after the constructor returns, for as long as the model lives.
    AccountRoutingSettings& model = *settings_;
    connectionsGroup_.onToggled(
        [&model](bool open) { model.setSectionOpen(SetupSection::connections, open); });
    checksGroup_.onToggled([&model](bool open) { model.setSectionOpen(SetupSection::qualification, open); });

    // The connections are kept in observations_, and their callbacks use this view through its
    // pointer.
    observations_.push_back(focusChanged.connect([this] { showFocus(); }));
    observations_.push_back(model.result().changed().connect([this] { showResult(); }));
    observations_.push_back(model.reviewingQualification().changed().connect([this] { showBoundedCheck(); }));
    observations_.push_back(model.resolving().changed().connect([this] { showStoppedCheck(); }));
    observations_.push_back(model.resolvingContinuation().changed().connect([this] { showStoppedTurn(); }));
    // Called once by hand, so that the groups and the result line show the model's present state
    // without waiting for a change.
    showFocus();
    showResult();
}

// Sections without a group on this page give null, so a caller has to test the result before using
// it.
QWidget* AccountRoutingSettingsView::sectionElement(SetupSection section) {
    switch (section) {
    case SetupSection::connections:
        return &connectionsGroup_;
    case SetupSection::qualification:
        return &checksGroup_;
    default:
        return nullptr;
    }
}

void AccountRoutingSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked for at each show event and not once in the constructor, so it is repeated when the
    // page is shown again.
    settings_->fillResetText();
}

// Both groups are set from the model, whichever of them changed, so the model's record of open
// sections decides over what the widgets show.
void AccountRoutingSettingsView::showFocus() {
    connectionsGroup_.setExpanded(settings_->sectionOpen(SetupSection::connections));
    checksGroup_.setExpanded(settings_->sectionOpen(SetupSection::qualification));
}

void AccountRoutingSettingsView::showResult() {
    const auto& result = settings_->result().get();
    // Without a result the label is hidden, which takes its row out of the layout, and its text is
    // cleared so no earlier message lingers.
    result_.setVisible(result.has_value());
    result_.setText(result ? QString::fromStdString(*result) : QString());
}

void AccountRoutingSettingsView::showBoundedCheck() {
    AccountRoutingSettings& model = *settings_;
    if (!model.reviewingQualification()) {
        closeConfirmation(boundedCheck_);
        return;
    }
    const std::vector<CodexThreadState> chats = model.controller()->chats();
    boundedCheck_ = openConfirmation(*this, routingText(QualificationChecks::boundedCheckTitle),
                                     QString::fromStdString(QualificationChecks::boundedCheckMessage(
                                         model.qualificationThread().get(), chats)),
                                     "Send reviewed check", [&model](bool approved) {
                                         if (approved)
                                             model.sendReviewedQualification();
                                         else
                                             model.closeQualificationReview();
                                     });
}

void AccountRoutingSettingsView::showStoppedCheck() {
    AccountRoutingSettings& model = *settings_;
    // The same signal reports the start and the end: a set value opens the dialog, an empty one
    // closes it.
    if (!model.resolving().get()) {
        closeConfirmation(stoppedCheck_);
        return;
    }
    // A further change may arrive while a dialog is still open. That one is closed before
    // stoppedCheck_ is overwritten, as afterwards nothing here could reach it.
    closeConfirmation(stoppedCheck_);
    stoppedCheck_ = openConfirmation(*this, routingText(QualificationChecks::stoppedCheckTitle),
                                     routingText(QualificationChecks::stoppedCheckMessage),
                                     "Stopped \u2014 resolve check", [&model](bool approved) {
                                         // The model hears of a refusal as well as an approval, so
                                         // its state does not depend on the dialog alone.
                                         if (approved)
                                             model.resolveStoppedCheck();
                                         else
                                             model.closeStoppedCheck();
                                     });
}

void AccountRoutingSettingsView::showStoppedTurn() {
    AccountRoutingSettings& model = *settings_;
    if (!model.resolvingContinuation().get()) {
        closeConfirmation(stoppedTurn_);
        return;
    }
    // As with the stopped check, the earlier dialog goes first, so at most one for a stopped turn
    // is held here.
    closeConfirmation(stoppedTurn_);
    stoppedTurn_ = openConfirmation(*this, routingText(QualificationChecks::stoppedTurnTitle),
                                    routingText(QualificationChecks::stoppedTurnMessage),
                                    "Stopped \u2014 release reservation", [&model](bool approved) {
                                        // Only approval releases the reservation; declining just
                                        // tells the model to close the question.
                                        if (approved)
                                            model.releaseStoppedTurn();
                                        else
                                            model.closeStoppedTurn();
                                    });
}

} // namespace corvane::ui
