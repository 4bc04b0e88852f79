/*
 * Keeps the editable state of the routing settings and turns the user's decisions into commands
 * for the coordinator. Routing commands go through sendRouting(), which lets one run at a time,
 * guarded by busy_, and reports on result_. The review methods first store what is being reviewed,
 * and only the confirming method sends it. Releasing a reservation takes a separate path that
 * leaves busy_ alone. Answers come back through a callback that holds the object weakly.
 */
#include "app/settings/AccountRoutingSettings.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/ConnectionDetails.hpp"
#include "app/settings/QualificationChecks.hpp"
#include "app/settings/RoutingPolicyReview.hpp"
#include "app/settings/SettingsCommandTask.hpp"
#include "domain/core/Uuid.hpp"
#include "platform/RandomIdSource.hpp"

#include <utility>

namespace corvane {

namespace {

// A default policy with a fresh random id, so each settings object starts its edits under an id of
// its own.
ProjectRoutingPolicy unsavedProject() {
    ProjectRoutingPolicy project;
    project.id = platform::randomUuid();
    return project;
}

} // namespace

std::shared_ptr<AccountRoutingSettings>
AccountRoutingSettings::create(boost::asio::any_io_executor main,
                               std::shared_ptr<ContinuationCoordinator> controller, SectionFocus focus) {
    return std::make_shared<AccountRoutingSettings>(Token{}, std::move(main), std::move(controller),
                                                    std::move(focus));
}

AccountRoutingSettings::AccountRoutingSettings(Token, boost::asio::any_io_executor main,
                                               std::shared_ptr<ContinuationCoordinator> controller,
                                               SectionFocus focus)
    : main_(std::move(main))
    , controller_(std::move(controller))
    , focus_(std::move(focus))
    , project_(unsavedProject()) {}

RoutingSnapshot AccountRoutingSettings::routing() const {
    return ConnectionDetails::routing(controller_->snapshot());
}

bool AccountRoutingSettings::sectionOpen(SetupSection section) const {
    return focus_.get() == section;
}

void AccountRoutingSettings::setSectionOpen(SetupSection section, bool open) {
    // One optional holds the focused section, so storing a section replaces the previous one, and
    // closing stores nothing.
    focus_.set(open ? std::optional<SetupSection>(section) : std::nullopt);
}

void AccountRoutingSettings::sendRouting(RoutingCommand command) {
    // A second command is refused rather than queued. The edited fields are not touched, so the
    // user can send the same edit again.
    if (busy_) {
        result_.set(std::string(anotherChangeSaving));
        return;
    }
    busy_.set(true);
    result_.set("Saving…");
    // A policy sent is the expected base of the next one once it is saved.
    std::optional<ProjectRoutingPolicy> sentPolicy;
    // The policy has to be copied out here, because the command is moved into the worker command
    // below and the callback still needs the policy afterwards.
    if (const auto* policy = std::get_if<routingCommand::ProjectPolicy>(&command))
        sentPolicy = policy->policy;
    sendSettingsCommand(
        main_, controller_, workerCommand::Routing{std::move(command)},
        [weak = weak_from_this(), sentPolicy = std::move(sentPolicy)](SettingsCommandOutcome outcome) {
            // The settings may be gone by the time the answer arrives; the outcome is then
            // dropped, though the command was already handed over.
            const auto self = weak.lock();
            if (!self)
                return;
            if (outcome.failure) {
                self->result_.set("Couldn’t save: " + *outcome.failure);
            } else {
                self->result_.set("Saved");
                // The base moves on only after a successful save. After a failure it stays as it
                // was, so a retry is sent against the same base as before.
                if (sentPolicy)
                    self->projectBase_.set(*sentPolicy);
            }
            // Cleared last, after the result and the base are set, so that code reacting to the
            // flag already finds both up to date.
            self->busy_.set(false);
        });
}

bool AccountRoutingSettings::canRegister() const {
    return !busy_ && QualificationChecks::registrationReady(profileRoot_.get(), profileApp_.get());
}

void AccountRoutingSettings::registerCodexSignIn() {
    // The condition is tested again here, so a call made while the button should be disabled sends
    // nothing.
    if (!canRegister())
        return;
    sendRouting(routingCommand::RegisterCodexContext{profileRoot_.get(), profileApp_.get()});
}

bool AccountRoutingSettings::canReviewQualification() const {
    return !busy_ && !qualificationThread_.get().empty();
}

void AccountRoutingSettings::reviewQualification() {
    if (canReviewQualification())
        reviewingQualification_.set(true);
}

void AccountRoutingSettings::sendReviewedQualification() {
    if (!reviewingQualification_)
        return;
    // Cleared before sending, so a repeated call finds no open review and returns above without
    // sending the check twice.
    reviewingQualification_.set(false);
    sendRouting(routingCommand::QualifyCodexContext{qualificationThread_.get()});
}

void AccountRoutingSettings::closeQualificationReview() {
    reviewingQualification_.set(false);
}

void AccountRoutingSettings::reviewStoppedCheck(NativeQualificationHold hold) {
    resolving_.set(std::move(hold));
}

void AccountRoutingSettings::resolveStoppedCheck() {
    // A copy, because resolving_ is emptied before the command is built from the held values.
    const std::optional<NativeQualificationHold> hold = resolving_.get();
    if (!hold)
        return;
    resolving_.set(std::nullopt);
    // The command names the held session by its key, as the worker reads it.
    sendRouting(routingCommand::ResolveNativeQualification{hold->id.key(), hold->runID, true});
}

void AccountRoutingSettings::closeStoppedCheck() {
    resolving_.set(std::nullopt);
}

void AccountRoutingSettings::reviewStoppedTurn(ContinuationAction action) {
    resolvingContinuation_.set(std::move(action));
}

void AccountRoutingSettings::releaseStoppedTurn() {
    // Copied for the same reason as in resolveStoppedCheck(): the member is cleared before the
    // action is used.
    const std::optional<ContinuationAction> action = resolvingContinuation_.get();
    if (!action)
        return;
    resolvingContinuation_.set(std::nullopt);
    releaseReservation(*action);
}

void AccountRoutingSettings::closeStoppedTurn() {
    resolvingContinuation_.set(std::nullopt);
}

void AccountRoutingSettings::releaseReservation(const ContinuationAction& action) {
    sendSettingsCommand(main_, controller_, workerCommand::ResolveContinuation{action.id, true},
                        [weak = weak_from_this()](SettingsCommandOutcome outcome) {
                            // The result line shows the failure text if there is one, otherwise
                            // the fixed text for a released reservation.
                            if (const auto self = weak.lock())
                                self->result_.set(
                                    outcome.failure.value_or(std::string(QualificationChecks::released)));
                        });
}

void AccountRoutingSettings::fillResetText() {
    resetText_.set(RoutingPolicyReview::lookaheadText(routing().configuration));
}

void AccountRoutingSettings::applyResetLookahead() {
    // Empty when the text is no valid lookahead. The text then stays in the field for correction,
    // and nothing is sent.
    const auto seconds = RoutingPolicyReview::lookahead(resetText_.get());
    if (!seconds) {
        result_.set(std::string(RoutingPolicyReview::invalidLookahead));
        return;
    }
    const RoutingConfiguration current = routing().configuration;
    // Leaving the field without changing the value must not start a save, which would block other
    // routing commands while it runs.
    if (*seconds == current.resetHorizonSeconds)
        return;
    // The new value is put into the current configuration, so the command carries a whole
    // configuration rather than the one number.
    sendRouting(routingCommand::Configure{RoutingPolicyReview::withLookahead(current, *seconds)});
}

void AccountRoutingSettings::setEditingReset(bool editing) {
    // Both conditions matter: entering the field must not apply anything, and leaving it applies
    // only if set() returns true.
    if (editingReset_.set(editing) && !editing)
        applyResetLookahead();
}

void AccountRoutingSettings::cancelSharingReview() {
    reviewingSharing_.set(false);
}

void AccountRoutingSettings::applyReviewedSharing() {
    // The edited policy travels together with the base it started from. If another command is
    // still running, sendRouting() only reports that; the review closes all the same and project_
    // keeps the edit.
    sendRouting(routingCommand::ProjectPolicy{project_.get(), projectBase_.get()});
    reviewingSharing_.set(false);
}

} // namespace corvane
