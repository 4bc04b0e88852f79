/*
 * Edits one execution connection by turning each user act into a single routing command. save and
 * runReviewedCheck set busy_, send the command and return at once; the outcome comes back through
 * finish, which sets the result line and clears busy_. Stored values are not changed here after a
 * save: they arrive later through setAccount with a new snapshot. The native checks take two
 * steps, a review that builds the command and a run that sends it.
 */
#include "app/settings/ExecutionConnectionEditor.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/SettingsCommandTask.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace corvane {

std::shared_ptr<ExecutionConnectionEditor>
ExecutionConnectionEditor::create(boost::asio::any_io_executor main, AccountContext account,
                                  AgentExecutionSurface surface,
                                  std::shared_ptr<ContinuationCoordinator> controller) {
    return std::make_shared<ExecutionConnectionEditor>(Token{}, std::move(main), std::move(account), surface,
                                                       std::move(controller));
}

// The account is copied into account_, not moved, because name_ is initialised from the same
// parameter afterwards.
ExecutionConnectionEditor::ExecutionConnectionEditor(Token, boost::asio::any_io_executor main,
                                                     AccountContext account, AgentExecutionSurface surface,
                                                     std::shared_ptr<ContinuationCoordinator> controller)
    : main_(std::move(main))
    , controller_(std::move(controller))
    , surface_(surface)
    , account_(account)
    , name_(account.name) {}

void ExecutionConnectionEditor::setAccount(AccountContext account) {
    // Compared before the old context is overwritten. If the stored name goes from "Work" to
    // "Home", an unfocused label becomes "Home"; if it stays "Work", text typed but not yet saved
    // is left alone.
    const bool renamed = account.name != account_.get().name;
    account_.set(std::move(account));
    if (renamed && !editingName_)
        name_.set(account_.get().name);
}

void ExecutionConnectionEditor::save(ConnectionSetting change) {
    // The change is not queued. The label text stays in name_, so the user can submit it again
    // once the running command ends.
    if (busy_) {
        result_.set(std::string(anotherSettingSaving));
        return;
    }
    busy_.set(true);
    result_.set("Saving…");
    sendSettingsCommand(
        main_, controller_,
        workerCommand::Routing{routingCommand::Connection{account_.get().id, std::move(change)}},
        [weak = weak_from_this()](SettingsCommandOutcome outcome) {
            if (const auto self = weak.lock())
                self->finish(outcome.failure
                                 ? "Couldn’t save. The saved connection is unchanged. " + *outcome.failure
                                 : std::string(savedMessage));
        });
}

// The command carries the whole list of surfaces, built from the latest context, not just the one
// being switched.
void ExecutionConnectionEditor::setCommandLine(bool on) {
    save(connectionSetting::Surfaces{surfacesWithCommandLine(account_.get().surfaces, on)});
}

void ExecutionConnectionEditor::submitName() {
    save(connectionSetting::Name{name_.get()});
}

void ExecutionConnectionEditor::setEditingName(bool editing) {
    // The focus state is stored first, whatever the rest of the condition gives. With "Work"
    // stored, leaving the field at "Home" saves, and leaving it at "Work" sends nothing.
    if (editingName_.set(editing) && !editing && name_.get() != account_.get().name)
        save(connectionSetting::Name{name_.get()});
}

void ExecutionConnectionEditor::withdrawConfirmation() {
    // An empty result compares unequal to the message, so it needs no check of its own.
    if (result_.get() == savedMessage)
        result_.set(std::nullopt);
}

bool ExecutionConnectionEditor::hasCommandLine() const {
    return std::ranges::find(account_.get().surfaces, AgentExecutionSurface::cli) !=
           account_.get().surfaces.end();
}

// No workspace is required here, unlike for the empty chat: an empty one is shown in the review as
// a new isolated qualification repository.
bool ExecutionConnectionEditor::canReviewCLICheck() const {
    return !busy_ && hasCommandLine();
}

bool ExecutionConnectionEditor::canReviewEmptyChat() const {
    return !busy_ && !workspace_.get().empty() && hasCommandLine();
}

void ExecutionConnectionEditor::reviewCLICheck() {
    if (canReviewCLICheck())
        nativeReview_.set(routingCommand::QualifyCLI{account_.get().id, workspace_.get()});
}

void ExecutionConnectionEditor::reviewEmptyChat() {
    // The reservation id is made once per editor, so preparing again from the same editor repeats
    // the same id.
    if (canReviewEmptyChat())
        nativeReview_.set(routingCommand::PrepareCLI{account_.get().id, workspace_.get(), reservationID_});
}

void ExecutionConnectionEditor::runReviewedCheck() {
    // Taken as a copy because nativeReview_ is cleared at the end of this method. Without a review
    // there is nothing to send.
    const std::optional<RoutingCommand> reviewed = nativeReview_.get();
    if (!reviewed)
        return;
    busy_.set(true);
    result_.set("Checking…");
    sendSettingsCommand(
        main_, controller_, workerCommand::Routing{*reviewed},
        [weak = weak_from_this()](SettingsCommandOutcome outcome) {
            if (const auto self = weak.lock())
                self->finish(outcome.failure.value_or("Native request recorded; review the actual receipt"));
        });
    nativeReview_.set(std::nullopt);
}

void ExecutionConnectionEditor::dismissReview() {
    nativeReview_.set(std::nullopt);
}

std::string ExecutionConnectionEditor::reviewMessage() const {
    const AccountContext& account = account_.get();
    const std::string& folder = workspace_.get();
    return account.name + "\nConnection " + account.id.text() + "\nWorkspace: " +
           (folder.empty() ? std::string("new isolated qualification repository") : folder) +
           "\nNo other connection inherits this check or workspace access.";
}

// Both kinds of command end here. The result is set before busy_ falls, so an observer of busy_
// sees the new outcome and not "Saving…" or "Checking…".
void ExecutionConnectionEditor::finish(std::string outcome) {
    result_.set(std::move(outcome));
    busy_.set(false);
}

// The reach matters for Codex alone: without its desktop app a Codex desktop surface reads "Local
// app-server daemon", while a Cursor one still reads "Local desktop".
std::string_view ExecutionConnectionEditor::heading(AgentExecutionSurface surface, AgentProduct product,
                                                    PlatformReach reach) {
    if (surface == AgentExecutionSurface::cli)
        return "Managed CLI";
    return product == AgentProduct::codex && !reach.codexDesktopApp ? "Local app-server daemon"
                                                                    : "Local desktop";
}

bool ExecutionConnectionEditor::showsUsageNavigation(AgentProduct product) {
    return product == AgentProduct::cursor;
}

bool ExecutionConnectionEditor::showsCommandLine(AgentProduct product) {
    return product == AgentProduct::codex || product == AgentProduct::claudeCode;
}

// Every command-line entry is removed before one is appended, so switching on twice cannot
// duplicate it. For example, cli and desktop become desktop and cli when on, and desktop alone
// when off.
std::vector<AgentExecutionSurface>
ExecutionConnectionEditor::surfacesWithCommandLine(std::span<const AgentExecutionSurface> surfaces, bool on) {
    std::vector<AgentExecutionSurface> edited;
    std::ranges::copy_if(surfaces, std::back_inserter(edited),
                         [](AgentExecutionSurface surface) { return surface != AgentExecutionSurface::cli; });
    if (on)
        edited.push_back(AgentExecutionSurface::cli);
    return edited;
}

std::vector<std::string>
ExecutionConnectionEditor::workspaceChoices(std::span<const CodexThreadState> chats) {
    // The set both sorts and removes repeats: chats in /b, /a and /b give /a and /b. A chat with
    // no archived value counts as not archived, and one without a workspace is skipped.
    std::set<std::string> folders;
    for (const CodexThreadState& chat : chats)
        if (chat.workspace && !chat.archived.value_or(false))
            folders.insert(*chat.workspace);
    return {folders.begin(), folders.end()};
}

// The order has to match detailTitles entry by entry, so a detail added, removed or moved here
// needs the same change there. Absent optional values become a phrase, which keeps the length at
// seven.
std::vector<std::string> ExecutionConnectionEditor::details(const AccountContext& account) {
    return {account.nativeAccountID,
            account.organizationID.value_or("Personal account"),
            account.dataRoot,
            account.executable,
            account.id.text(),
            account.transportFingerprint.value_or("No desktop qualification fingerprint"),
            account.cliTransportFingerprint.value_or("No CLI qualification fingerprint")};
}

} // namespace corvane
