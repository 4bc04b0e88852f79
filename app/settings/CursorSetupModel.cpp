/*
 * Drives the Cursor setup along two paths that share one result line. Commands go through run,
 * which lets one at a time reach the coordinator and reports its outcome when the coroutine ends.
 * Hook changes run synchronously through the runtime: showPreview computes the new file text, and
 * applyPreview writes exactly that text or reports why not. A waiting prompt is parked as a
 * reviewed command until it is confirmed or dismissed.
 */
#include "app/settings/CursorSetupModel.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

std::shared_ptr<CursorSetupModel>
CursorSetupModel::create(std::shared_ptr<AppRuntime> runtime,
                         std::shared_ptr<ContinuationCoordinator> coordinator, asio::any_io_executor main) {
    return std::make_shared<CursorSetupModel>(Token{}, std::move(runtime), std::move(coordinator),
                                              std::move(main));
}

CursorSetupModel::CursorSetupModel(Token, std::shared_ptr<AppRuntime> runtime,
                                   std::shared_ptr<ContinuationCoordinator> coordinator,
                                   asio::any_io_executor main)
    : runtime_(std::move(runtime))
    , coordinator_(std::move(coordinator))
    , main_(std::move(main)) {}

namespace {

// One Cursor command through the coordinator; its snapshot is published by the coordinator.
asio::awaitable<void> sendCursorCommand(std::shared_ptr<ContinuationCoordinator> coordinator,
                                        CursorCommand command) {
    // A named value: GCC 12 destroys a temporary in an awaited call's arguments twice.
    const WorkerCommand sent = workerCommand::Cursor{std::move(command)};
    co_await coordinator->send(sent);
}

} // namespace

// A call made while busy is dropped without touching the result. The success text is copied into
// the task, since a view might not outlive the wait.
void CursorSetupModel::run(Action action, std::string_view successText) {
    if (busy_.get())
        return;
    busy_.set(true);
    result_.set(std::nullopt);
    asio::co_spawn(
        main_,
        [weak = weak_from_this(), action = std::move(action),
         success = std::string(successText)]() -> asio::awaitable<void> {
            std::optional<std::string> failure;
            try {
                asio::awaitable<void> acting = action();
                co_await std::move(acting);
            } catch (...) {
                // Catches everything, so a throwing action still reaches the lines that clear
                // busy_; otherwise the model would refuse commands from then on.
                failure = continuation::failureDescription(std::current_exception());
            }
            const auto model = weak.lock();
            if (!model)
                co_return;
            // The outcome is set before busy_ falls, so an observer that reacts to the end of the
            // command already finds its result.
            model->result_.set(failure.value_or(success));
            model->busy_.set(false);
        },
        asio::detached);
}

void CursorSetupModel::refresh() {
    // The action captures the coordinator rather than this, so a command under way does not need
    // the model to stay alive.
    run([coordinator = coordinator_] { return sendCursorCommand(coordinator, cursorCommand::Discover{}); },
        updatedText);
}

void CursorSetupModel::useCurrentAccount() {
    run(
        [coordinator = coordinator_]() -> asio::awaitable<void> {
            // Read inside the coroutine, so the account is the one known when the action runs. The
            // id is copied into the command before the wait, during which the snapshot may change.
            const auto& snapshot = coordinator->snapshot().get();
            // The refusal is caught by run and shown as the result, so nothing is sent without an
            // account id.
            if (!snapshot || !snapshot->cursor || !snapshot->cursor->accountID)
                throw Refusal::unavailable(std::string(accountUnavailable));
            asio::awaitable<void> binding = sendCursorCommand(
                coordinator,
                cursorCommand::BindAccount{.accountID = *snapshot->cursor->accountID, .includedOnly = false});
            co_await std::move(binding);
        },
        updatedText);
}

void CursorSetupModel::reviewWaitingPrompt() {
    reviewedCommand_.set(cursorCommand::QualifyCurrentDesktopApproval{});
}

// The command is copied out and cleared before it is sent, so a second confirmation finds nothing
// and sends nothing.
void CursorSetupModel::verifyReviewed() {
    const auto reviewed = reviewedCommand_.get();
    reviewedCommand_.set(std::nullopt);
    if (!reviewed)
        return;
    run([coordinator = coordinator_, command = *reviewed] { return sendCursorCommand(coordinator, command); },
        verifiedText);
}

void CursorSetupModel::dismissReview() {
    reviewedCommand_.set(std::nullopt);
}

void CursorSetupModel::showPreview(bool installing) {
    // applyPreview reads this flag to choose between installing and removing, so it has to match
    // the text previewed below.
    installingHooks_.set(installing);
    try {
        preview_.set(runtime_->cursorHookInstaller().preview(runtime_->paths().helper(), installing));
        showingPreview_.set(true);
    } catch (const std::exception& error) {
        result_.set(std::string(error.what()));
    }
}

void CursorSetupModel::applyPreview() {
    const auto& preview = preview_.get();
    if (!preview)
        return;
    // The sheet is closed as the last step of the try block, so a throw from the installer or the
    // runtime skips it.
    try {
        if (installingHooks_.get()) {
            runtime_->installCursorHooks(*preview);
            result_.set("Cursor hooks installed");
        } else {
            runtime_->cursorHookInstaller().uninstall(runtime_->paths().helper(), *preview);
            runtime_->scheduleSourceUpdate();
            result_.set("Corvane Cursor hooks removed");
        }
        showingPreview_.set(false);
    } catch (const std::exception& error) {
        result_.set(std::string(error.what()));
    }
}

// Only the flag changes; the previewed text stays in preview_ until the next successful
// showPreview replaces it.
void CursorSetupModel::cancelPreview() {
    showingPreview_.set(false);
}

} // namespace corvane
