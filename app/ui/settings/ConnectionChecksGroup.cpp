/*
 * Keeps the connection-check section and its dialogs in step with one AccountRoutingSettings
 * object. The constructor builds the section and subscribes to the model's signals; after that a
 * signal runs one of the show methods, which reads the model's current value and opens, refreshes
 * or closes the matching widget. Answers travel the other way: a dialog's callback calls a method
 * of the model and does not touch this widget's own state. Sheets are held by unique_ptr members,
 * and a null pointer means that no such sheet exists.
 */
#include "app/ui/settings/ConnectionChecksGroup.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/QualificationChecks.hpp"
#include "app/settings/RoutingPolicyReview.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/agent/ChatDesignation.hpp"

namespace corvane::ui {
namespace {} // namespace

// The initialisers depend on the order of the members in the class: settings_ is filled first
// because group_ and its content copy it. The cast for checks_ holds because the content handed to
// group_ one line earlier is a QualificationChecksView; another content type there needs another
// cast here.
ConnectionChecksGroup::ConnectionChecksGroup(std::shared_ptr<AccountRoutingSettings> settings,
                                             ChangeSignal& focusChanged, QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , group_(settings_, SetupSection::qualification, "Connection checks & guided setup",
             std::make_unique<QualificationChecksView>(settings_), focusChanged)
    , checks_(static_cast<QualificationChecksView&>(group_.group().content())) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(12);
    layout_.addWidget(&group_);
    // Plain text, so that characters such as < in a result are shown as they are and not read as
    // markup.
    result_.setTextFormat(Qt::PlainText);
    result_.setWordWrap(true);
    result_.setFont(DesignFonts::caption2(result_.font()));
    showAsSecondaryText(result_);
    layout_.addWidget(&result_);

    AccountRoutingSettings& model = *settings_;
    // The callbacks capture this. observations_ is the last member and so is destroyed first,
    // before the labels and sheets that the callbacks use.
    observations_.push_back(model.result().changed().connect([this] { showResult(); }));
    observations_.push_back(model.reviewingQualification().changed().connect([this] { showBoundedCheck(); }));
    observations_.push_back(model.resolving().changed().connect([this] { showStoppedCheck(); }));
    observations_.push_back(model.resolvingContinuation().changed().connect([this] { showStoppedTurn(); }));
    // The review is drawn from three sources, so a change in one of them runs the same method. It
    // therefore also runs while no review is wanted, and then takes its dismissing branch.
    for (ChangeSignal* signal : {&model.reviewingSharing().changed(), &model.project().changed(),
                                 &model.controller()->snapshot().changed()})
        observations_.push_back(signal->connect([this] { showSharingReview(); }));
    // Only the result line is drawn at construction; the sheets wait for their signals.
    showResult();
}

void ConnectionChecksGroup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    settings_->fillResetText();
}

void ConnectionChecksGroup::showResult() {
    const auto& result = settings_->result().get();
    result_.setVisible(result.has_value());
    result_.setText(result ? QString::fromStdString(*result) : QString());
}

// Runs when the review flag changes: a cleared flag closes the sheet, a set one opens it.
void ConnectionChecksGroup::showBoundedCheck() {
    AccountRoutingSettings& model = *settings_;
    if (!model.reviewingQualification()) {
        dismissSheet(boundedCheck_);
        return;
    }
    // The message is put together once, from the thread and the chats known as the sheet opens.
    // Later changes to the chats do not rewrite it, since only the review flag is observed for
    // this sheet.
    const std::vector<CodexThreadState> chats = model.controller()->chats();
    boundedCheck_ =
        openConfirmation(*this,
                         {.title = qText(QualificationChecks::boundedCheckTitle),
                          .message = QString::fromStdString(QualificationChecks::boundedCheckMessage(
                              ChatDesignation(model.qualificationThread().get()), chats)),
                          .action = "Send reviewed check"},
                         [&model](bool approved) {
                             // The callback holds the model by reference. That works because
                             // settings_ is declared before the sheets and so is released after
                             // them.
                             if (approved)
                                 model.sendReviewedQualification();
                             else
                                 model.closeQualificationReview();
                         });
}

void ConnectionChecksGroup::showStoppedCheck() {
    AccountRoutingSettings& model = *settings_;
    // The old sheet goes before the new value is looked at, so a change from one set value to
    // another ends with a fresh sheet and a change to an unset one with none.
    dismissSheet(stoppedCheck_);
    if (!model.resolving().get())
        return;
    stoppedCheck_ = openConfirmation(*this,
                                     {.title = qText(QualificationChecks::stoppedCheckTitle),
                                      .message = qText(QualificationChecks::stoppedCheckMessage),
                                      .action = "Stopped \u2014 resolve check"},
                                     [&model](bool approved) {
                                         if (approved)
                                             model.resolveStoppedCheck();
                                         else
                                             model.closeStoppedCheck();
                                     });
}

void ConnectionChecksGroup::showStoppedTurn() {
    AccountRoutingSettings& model = *settings_;
    // Same order as in showStoppedCheck: dismiss first, then open only if a continuation is being
    // resolved.
    dismissSheet(stoppedTurn_);
    if (!model.resolvingContinuation().get())
        return;
    stoppedTurn_ = openConfirmation(*this,
                                    {.title = qText(QualificationChecks::stoppedTurnTitle),
                                     .message = qText(QualificationChecks::stoppedTurnMessage),
                                     .action = "Stopped \u2014 release reservation"},
                                    [&model](bool approved) {
                                        // Approval releases the reservation through the model; a
                                        // refusal only tells the model to close the question.
                                        if (approved)
                                            model.releaseStoppedTurn();
                                        else
                                            model.closeStoppedTurn();
                                    });
}

void ConnectionChecksGroup::showSharingReview() {
    AccountRoutingSettings& model = *settings_;
    if (!model.reviewingSharing()) {
        dismissSheet(sharingReview_);
        return;
    }
    const RoutingPolicyReview::Sharing review =
        RoutingPolicyReview::sharing(model.project().get(), model.routing().accounts);
    // An open sheet is given the new review in place. Building another one at each snapshot would
    // replace the sheet under the user's hands.
    if (sharingReview_) {
        sharingReview_->setReview(review);
        return;
    }
    sharingReview_ = std::make_unique<SharingReviewSheet>(
        review, [&model] { model.applyReviewedSharing(); }, [&model] { model.cancelSharingReview(); }, this);
    // Modality has to be set before show(), as Qt does not apply a change to a window that is
    // already visible. The sheet blocks its parent window but not unrelated windows of the
    // application.
    sharingReview_->setWindowModality(Qt::WindowModal);
    sharingReview_->show();
}

} // namespace corvane::ui
