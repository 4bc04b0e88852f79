#include "app/runtime/ControlCommandHandler.hpp"

#include "app/CodexRuntime.hpp"
#include "app/CursorRuntime.hpp"
#include "app/WorkerCommandTable.hpp"
#include "app/headless/WorkerCommandBounds.hpp"
#include "app/runtime/PauseController.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "app/runtime/SettingsEdits.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"

#include <string>
#include <utility>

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
    if (closed_)
        throw Refusal::unavailable(std::string(stoppingMessage));
    // Any client can reach the socket, so its numbers are held to the ranges the headless client
    // keeps before the worker sees them.
    WorkerCommandBounds::check(command);
    const WorkerCommandTable table(this, codex_.get());
    co_return co_await table.perform(std::move(command));
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::showDashboard() {
    dashboardRequests_.notify();
    // The answer needs nothing of the worker, which may not be ready yet.
    co_return co_await ownWorkerSnapshot();
}

asio::awaitable<void> ControlCommandHandler::pause(bool paused) {
    requireSaved(co_await pause_->setPaused(paused));
}

asio::awaitable<void> ControlCommandHandler::pauseUntil(std::optional<Date> until) {
    if (until)
        requireSaved(co_await pause_->pauseUntil(*until));
    else
        requireSaved(co_await pause_->setPaused(true));
}

asio::awaitable<void> ControlCommandHandler::saveCursorSwitches(bool recovery, bool approvals) {
    const SettingsEditor::Edit edit = settingsEdits::cursorSwitches(recovery, approvals);
    requireSaved(co_await settings_->update(edit));
}

void ControlCommandHandler::requireSaved(bool saved) const {
    // A pause that could not be saved stays in force, but the client is not told it was kept.
    if (!saved)
        throw Refusal::unavailable(
            settings_->saveError().get().value_or(std::string(settingsNotSavedMessage)));
}

asio::awaitable<WorkerSnapshot> ControlCommandHandler::ownWorkerSnapshot() {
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
