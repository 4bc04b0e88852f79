/*
 * Runs a panel of hand-operated commands: a message to a chat now or later, an executable
 * override, and a restart of the desktop app. Messages and timers are first stored in
 * reviewedCommand_ and the restart is flagged in reviewConnection_; approval passes the command to
 * run(), while the override goes there directly. run() lets one command through at a time, guarded
 * by busy_, and turns its outcome into feedback_. The "can" methods decide what is enabled, and
 * the matching "why" methods explain a refusal from the same conditions.
 */
#include "app/settings/AdvancedDiagnosticActions.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/settings/SettingsCommandTask.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/text/BlankText.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

std::shared_ptr<AdvancedDiagnosticActions> AdvancedDiagnosticActions::create(
    boost::asio::any_io_executor main, std::shared_ptr<ContinuationCoordinator> controller,
    const Published<bool>& paused, std::shared_ptr<const Clock> clock, PlatformReach reach) {
    return std::make_shared<AdvancedDiagnosticActions>(Token{}, std::move(main), std::move(controller),
                                                       paused, std::move(clock), reach);
}

AdvancedDiagnosticActions::AdvancedDiagnosticActions(Token, boost::asio::any_io_executor main,
                                                     std::shared_ptr<ContinuationCoordinator> controller,
                                                     const Published<bool>& paused,
                                                     std::shared_ptr<const Clock> clock, PlatformReach reach)
    : main_(std::move(main))
    , controller_(std::move(controller))
    , paused_(paused)
    , clock_(std::move(clock))
    , reach_(reach) {}

void AdvancedDiagnosticActions::appear() {
    controller_->discover();
    const auto& snapshot = controller_->snapshot().get();
    // Overwrites whatever was typed but not applied. Before the first snapshot exists the field
    // becomes empty.
    executable_.set(snapshot ? snapshot->configuration.executable : std::string());
}

std::vector<CodexThreadState> AdvancedDiagnosticActions::listedChats() const {
    return listed(controller_->chats());
}

bool AdvancedDiagnosticActions::canSubmit() const {
    return !busy_ && !chat_.get().empty() && !text::isBlank(message_.get()) && !paused_ &&
           !controller_->isDispatching() && controller_->connected();
}

bool AdvancedDiagnosticActions::canSchedule() const {
    // Both ends are included: 1 and 1440 minutes (24 hours) pass, 0 and 1441 do not.
    return canSubmit() && minutes_ >= 1 && minutes_ <= 1440;
}

// Repeats the conditions of canSubmit() one by one and names the first that fails, so a busy panel
// with no chat chosen asks the user to wait. A condition added to canSubmit() needs its own
// sentence here.
std::string AdvancedDiagnosticActions::whyNoSubmit() const {
    if (canSubmit())
        return {};
    if (busy_)
        return "Wait until the running command has finished.";
    if (paused_)
        return "Resume automation to send a message.";
    if (!controller_->connected())
        return "Corvane is not connected to its Codex controller yet.";
    if (controller_->isDispatching())
        return "Wait until the message being delivered has been sent.";
    if (chat_.get().empty())
        return "Choose a chat above first.";
    // No test is needed: with every other condition ruled out, only a blank message is left.
    return "Type the message above first.";
}

std::string AdvancedDiagnosticActions::whyNoSchedule() const {
    // What blocks sending also blocks scheduling, so those reasons come first. Past this point
    // only the minutes can be wrong.
    if (!canSubmit())
        return whyNoSubmit();
    return canSchedule() ? std::string() : "Enter a delay from 1 to 1440 minutes.";
}

void AdvancedDiagnosticActions::reviewSend() {
    // Only stores the command for the confirmation; nothing leaves until approveReviewed() hands
    // it to run().
    if (canSubmit())
        reviewedCommand_.set(workerCommand::Send{ChatDesignation(chat_.get()), message_.get()});
}

void AdvancedDiagnosticActions::reviewSchedule() {
    if (canSchedule())
        reviewedCommand_.set(
            workerCommand::Schedule{ChatDesignation(chat_.get()), message_.get(), minutes_.get()});
}

std::string_view AdvancedDiagnosticActions::reviewTitle() const {
    return scheduled() ? scheduleTitle : sendTitle;
}

std::string_view AdvancedDiagnosticActions::reviewAction() const {
    return scheduled() ? scheduleAction : sendAction;
}

std::string AdvancedDiagnosticActions::reviewText() const {
    const std::vector<CodexThreadState> chats = controller_->chats();
    std::string text =
        DashboardPresentation::chatName(ChatDesignation(chat_.get()).storedThread(), chats, {}) + "\n" +
        message_.get() + "\n";
    // The engine counts the minutes from the moment the approved timer reaches it.
    if (const workerCommand::Schedule* timer = scheduled()) {
        // Date arithmetic is in seconds, so 30 minutes become 1800. The time is only approximate
        // because it counts from the moment this text is built, while the real delay starts after
        // approval.
        const Date due = clock_->now().advanced(static_cast<double>(timer->minutes) * 60);
        text += "Not sent now: it goes " +
                text::countOf(static_cast<std::size_t>(timer->minutes), "minute", "minutes") +
                " after you approve, at about " + shownDate(due) + ".\n";
    }
    return text + std::string(checksStillApply);
}

const workerCommand::Schedule* AdvancedDiagnosticActions::scheduled() const {
    const std::optional<WorkerCommand>& reviewed = reviewedCommand_.get();
    // The pointer leads into the command held by reviewedCommand_, so it must not be kept past the
    // next change of that field. It is null both without a review and when a send is reviewed.
    return reviewed ? std::get_if<workerCommand::Schedule>(&*reviewed) : nullptr;
}

void AdvancedDiagnosticActions::approveReviewed() {
    const std::optional<WorkerCommand> reviewed = reviewedCommand_.get();
    if (!reviewed)
        return;
    run(*reviewed);
    // The review closes without regard to the outcome, which is reported through feedback_
    // instead.
    reviewedCommand_.set(std::nullopt);
}

void AdvancedDiagnosticActions::dismissReviewed() {
    reviewedCommand_.set(std::nullopt);
}

bool AdvancedDiagnosticActions::inCompatibilityMode() const {
    const auto& snapshot = controller_->snapshot().get();
    // Only the beginning is compared, so the connection text may go on with details after these
    // words. Without a snapshot the answer is false.
    return snapshot && snapshot->connection.starts_with("Compatibility mode");
}

bool AdvancedDiagnosticActions::offersRestart() const {
    return reach_.codexDesktopApp && inCompatibilityMode();
}

// The counterpart of offersRestart(): in compatibility mode exactly one of the two applies, and
// outside it neither does.
std::optional<std::string_view> AdvancedDiagnosticActions::restartUnavailable() const {
    if (reach_.codexDesktopApp || !inCompatibilityMode())
        return std::nullopt;
    return codexDesktopAppUnavailableText;
}

bool AdvancedDiagnosticActions::canReviewRestart() const {
    return reach_.codexDesktopApp && !busy_ && !paused_;
}

std::string AdvancedDiagnosticActions::whyNoRestart() const {
    if (canReviewRestart())
        return {};
    if (!reach_.codexDesktopApp)
        return std::string(codexDesktopAppUnavailableText);
    // The app exists here and the restart is still not allowed, so if the panel is not busy, the
    // pause must be the reason.
    return busy_ ? "Wait until the running command has finished." : "Resume automation to connect it.";
}

void AdvancedDiagnosticActions::reviewRestart() {
    if (canReviewRestart())
        reviewConnection_.set(true);
}

void AdvancedDiagnosticActions::approveRestart() {
    // The dialog closes first, whether or not a command follows.
    reviewConnection_.set(false);
    // Without the desktop app the command could only be refused.
    if (reach_.codexDesktopApp)
        run(workerCommand::ConnectCodexDesktop{});
}

void AdvancedDiagnosticActions::dismissRestart() {
    reviewConnection_.set(false);
}

void AdvancedDiagnosticActions::applyOverride() {
    const auto& snapshot = controller_->snapshot().get();
    if (!snapshot)
        return;
    // Starts from the whole saved configuration and replaces one field, so the other settings go
    // back as the snapshot has them. Without a snapshot there is nothing to start from, and
    // nothing is sent.
    ContinuationConfiguration configuration = snapshot->configuration;
    configuration.executable = executable_.get();
    run(workerCommand::Configure{std::move(configuration)});
}

void AdvancedDiagnosticActions::run(WorkerCommand command) {
    // A command that arrives while another runs is dropped without feedback, so the running
    // command's outcome stays the next one shown.
    if (busy_)
        return;
    busy_.set(true);
    // Removes the previous command's outcome, which would otherwise look like the answer to this
    // one.
    feedback_.set(std::nullopt);
    // The callback keeps its own copy of the command, because the kind of command decides which
    // feedback is shown.
    sendSettingsCommand(
        main_, controller_, command, [weak = weak_from_this(), command](SettingsCommandOutcome outcome) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (outcome.failure) {
                self->feedback_.set(std::move(outcome.failure));
            } else {
                // The answer is the snapshot the coordinator published. The chat is read when the
                // answer arrives, not when the command left.
                const std::optional<WorkerSnapshot>& answer = self->controller_->snapshot().get();
                self->feedback_.set(answer ? feedbackFor(command, *answer, ChatDesignation(self->chat_.get()))
                                           : "Saved");
            }
            // Runs after success and failure alike; without it the panel would refuse every later
            // command.
            self->busy_.set(false);
        });
}

std::vector<CodexThreadState> AdvancedDiagnosticActions::listed(std::span<const CodexThreadState> chats) {
    std::vector<CodexThreadState> offered;
    std::ranges::copy_if(chats, std::back_inserter(offered), [](const CodexThreadState& chat) {
        return !chat.id.isCursorTarget() && !chat.id.isNativeSession();
    });
    return offered;
}

std::string AdvancedDiagnosticActions::feedbackFor(const WorkerCommand& command, const WorkerSnapshot& answer,
                                                   const ChatDesignation& chat) {
    // A restart concerns no chat, so the connection text itself is the answer.
    if (std::holds_alternative<workerCommand::ConnectCodexDesktop>(command))
        return answer.connection;
    const ContinuationAction* latest = nullptr;
    // Looks through all actions, so their order in the snapshot does not matter: with dates 10, 30
    // and 20 for the chat, the one at 30 wins. The comparison is strict, so of two equal dates the
    // first listed is kept.
    for (const ContinuationAction& action : answer.actions)
        if (action.thread == chat.reference() && (!latest || latest->date < action.date))
            latest = &action;
    return latest ? DashboardPresentation::deliveryLabel(*latest) : "Saved";
}

} // namespace corvane
