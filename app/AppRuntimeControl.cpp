// The control socket's commands: the runtime answers pause, resume and stop itself, saves the
// Cursor switches before passing them on, and gives everything else to the worker runtime.
#include "app/AppRuntime.hpp"
#include "app/CodexRuntime.hpp"
#include "app/headless/WorkerCommandBounds.hpp"
#include "domain/core/Clock.hpp"
#include "domain/hook/HookWireError.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "domain/work/V1ReleaseScope.hpp"

#include <type_traits>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

// GCC 12 takes the frames of these coroutines, allocated and freed by Asio's own operators, for
// mismatched pairs: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<WorkerSnapshot> AppRuntime::handleControlCommand(std::weak_ptr<AppRuntime> runtime,
                                                                 WorkerCommand command) {
    const auto self = runtime.lock();
    if (!self)
        throw HookWireError(HookWireError::unavailable);
    co_return co_await self->handleControlCommand(std::move(command));
}

asio::awaitable<WorkerSnapshot> AppRuntime::handleControlCommand(WorkerCommand command) {
    namespace worker = workerCommand;
    if (stopping_.get())
        throw ContinuationFailure::unavailable(std::string(stoppingMessage));
    if (std::holds_alternative<worker::CancelApproval>(command) ||
        std::holds_alternative<worker::ApprovalShown>(command))
        throw ContinuationFailure::invalid(std::string(worker::retiredApprovalAutomation));
    // Any client can reach the socket, so its numbers are held to the ranges the headless client
    // keeps before the worker sees them.
    WorkerCommandBounds::check(command);

    const WorkerCommand snapshot = worker::Snapshot{};
    if (const auto* pause = std::get_if<worker::Pause>(&command)) {
        co_await setPaused(pause->paused);
        co_return co_await perform(snapshot);
    }
    if (std::holds_alternative<worker::Stop>(command) || std::holds_alternative<worker::Resume>(command)) {
        co_await setPaused(std::holds_alternative<worker::Stop>(command));
        co_return co_await perform(snapshot);
    }
    if (const auto* pause = std::get_if<worker::PauseUntil>(&command)) {
        if (pause->until)
            co_await pauseUntil(*pause->until);
        else
            co_await setPaused(true);
        co_return co_await perform(snapshot);
    }
    if (const auto* cursor = std::get_if<worker::Cursor>(&command)) {
        if (const auto* configure = std::get_if<cursorCommand::Configure>(&cursor->command)) {
            // Refused commands change no settings: the worker's refusals come before the save.
            requirePerformable(command);
            if (!saveCursorSettings(configure->recovery, configure->approvals))
                throw ContinuationFailure::unavailable(
                    settingsSaveError_.get().value_or(std::string(settingsNotSavedMessage)));
        }
    }
    co_return co_await perform(std::move(command));
}

asio::awaitable<WorkerSnapshot> AppRuntime::perform(WorkerCommand command) {
    if (!parts_.codex) {
        if (std::holds_alternative<workerCommand::Snapshot>(command))
            co_return ownWorkerSnapshot();
        requirePerformable(command);
    }
    co_return co_await parts_.codex->perform(std::move(command));
}
#pragma GCC diagnostic pop

void AppRuntime::requirePerformable(const WorkerCommand& command) const {
    if (!V1ReleaseScope::allows(command))
        throw ContinuationFailure::unavailable(std::string(V1ReleaseScope::unavailable));
    if (!parts_.codex)
        throw ContinuationFailure::unavailable(std::string(workerUnavailableMessage));
}

WorkerSnapshot AppRuntime::ownWorkerSnapshot() const {
    const AppSettings& settings = settings_.get();
    return WorkerSnapshot{
        .configuration =
            ContinuationConfiguration{
                .enabled = settings.codexContinuationEnabled,
                .paused = isPaused_.get(),
                .pauseUntil = pausedUntil_,
                .retryMinutes = settings.codexContinuationRetryMinutes,
                // No Codex home is watched without the worker runtime.
                .codexHome = {},
                .countdownSeconds = settings.countdownSeconds,
                .cursorRecoveryEnabled = settings.cursorRecoveryEnabled,
            },
        .heartbeat = environment_.clock->now(),
    };
}

} // namespace corvane
