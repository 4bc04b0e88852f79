#include "app/runtime/ControlCommandHandler.hpp"

#include "app/CodexRuntime.hpp"
#include "app/CursorRuntime.hpp"
#include "app/headless/WorkerCommandBounds.hpp"
#include "app/runtime/PauseController.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "app/runtime/SettingsEdits.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Overloaded.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/worker/V1ReleaseScope.hpp"

#include <string>
#include <utility>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

ControlCommandHandler::ControlCommandHandler(std::shared_ptr<const Clock> clock,
                                             std::shared_ptr<SettingsEditor> settings,
                                             std::shared_ptr<PauseController> pause,
                                             std::shared_ptr<CodexRuntime> codex,
                                             std::shared_ptr<CursorRuntime> cursor)
    : clock_(std::move(clock))
    , settings_(std::move(settings))
    , pause_(std::move(pause))
    , codex_(std::move(codex))
    , cursor_(std::move(cursor)) {}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::handle(WorkerCommand command) {
    namespace worker = workerCommand;
    if (closed_)
        throw Refusal::unavailable(std::string(stoppingMessage));
    // Any client can reach the socket, so its numbers are held to the ranges the headless client
    // keeps before the worker sees them.
    WorkerCommandBounds::check(command);
    const auto retired = []() -> asio::awaitable<WorkerSnapshot> {
        throw Refusal::invalid(std::string(worker::retiredApprovalAutomation));
    };
    // Whatever the application does not keep itself goes to the worker as it came.
    const auto toWorker = [this, &command] { return perform(std::move(command)); };
    co_return co_await std::visit(
        Overloaded{
            [&](const worker::CancelApproval&) { return retired(); },
            [&](const worker::ApprovalShown&) { return retired(); },
            [&](const worker::ShowDashboard&) { return showDashboard(); },
            [&](const worker::Pause& pause) { return pauseThenAnswer(pause.paused); },
            [&](const worker::Stop&) { return pauseThenAnswer(true); },
            [&](const worker::Resume&) { return pauseThenAnswer(false); },
            [&](const worker::PauseUntil& pause) { return pauseUntilThenAnswer(pause.until); },
            [&](const worker::Cursor& cursor) {
                if (const auto* configure = std::get_if<cursorCommand::Configure>(&cursor.command))
                    return saveCursorSwitchesThenPerform(std::move(command), configure->recovery,
                                                         configure->approvals);
                return toWorker();
            },
            [&](const auto&) { return toWorker(); },
        },
        command);
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::showDashboard() {
    dashboardRequests_.notify();
    // The answer needs nothing of the worker, which may not be ready yet.
    co_return co_await ownWorkerSnapshot();
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::pauseThenAnswer(bool paused) {
    requireSaved(co_await pause_->setPaused(paused));
    co_return co_await perform(workerCommand::Snapshot{});
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::pauseUntilThenAnswer(std::optional<Date> until) {
    if (until)
        requireSaved(co_await pause_->pauseUntil(*until));
    else
        requireSaved(co_await pause_->setPaused(true));
    co_return co_await perform(workerCommand::Snapshot{});
}

asio::awaitable<WorkerSnapshot>
ControlCommandHandler::saveCursorSwitchesThenPerform(WorkerCommand command, bool recovery, bool approvals) {
    // Refused commands change no settings: the worker's refusals come before the save.
    requirePerformable(command);
    const SettingsEditor::Edit edit = settingsEdits::cursorSwitches(recovery, approvals);
    requireSaved(co_await settings_->update(edit));
    co_return co_await perform(std::move(command));
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::perform(WorkerCommand command) {
    if (!codex_) {
        if (std::holds_alternative<workerCommand::Snapshot>(command))
            co_return co_await ownWorkerSnapshot();
        requirePerformable(command);
    }
    co_return co_await codex_->perform(std::move(command));
}

void ControlCommandHandler::requireSaved(bool saved) const {
    // A pause that could not be saved stays in force, but the client is not told it was kept.
    if (!saved)
        throw Refusal::unavailable(
            settings_->saveError().get().value_or(std::string(settingsNotSavedMessage)));
}

void ControlCommandHandler::requirePerformable(const WorkerCommand& command) const {
    V1ReleaseScope::require(command);
    if (!codex_)
        throw Refusal::unavailable(std::string(workerUnavailableMessage));
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::ownWorkerSnapshot() const {
    std::optional<CursorSnapshot> cursor;
    if (cursor_)
        cursor = co_await cursor_->snapshot();
    const AppSettings& settings = settings_->settings().get();
    co_return WorkerSnapshot{
        .configuration =
            ContinuationConfiguration{
                .enabled = settings.codexContinuationEnabled,
                .paused = pause_->isPaused().get(),
                .pauseUntil = pause_->pausedUntil(),
                .retryMinutes = settings.codexContinuationRetryMinutes,
                // No Codex home is watched without the worker runtime.
                .codexHome = {},
                .countdownSeconds = settings.countdownSeconds,
                .cursorRecoveryEnabled = settings.cursorRecoveryEnabled,
            },
        .heartbeat = clock_->now(),
        .cursor = std::move(cursor),
    };
}

} // namespace corvane
