// Settings editing, pause and the Cursor hook install: every change is saved before it is used.
#include "app/AppRuntime.hpp"
#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/CursorRuntime.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "engine/approval/ApprovalEngine.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane {

namespace asio = boost::asio;

bool AppRuntime::commit(const std::function<void(AppSettings&)>& change, Application application) {
    if (stopping_.get())
        return false;
    AppSettings candidate = settings_.get();
    change(candidate);
    candidate = candidate.clamped();
    if (candidate == settings_.get())
        return true;
    settingsSaveMessage_.set(std::string(savingMessage));
    try {
        settingsStore_.save(candidate);
    } catch (const std::exception& error) {
        failedSettings_ = candidate;
        settingsSaveError_.set(std::string(error.what()));
        settingsSaveMessage_.set(std::string(saveFailedMessage));
        return false;
    }
    settingsSaveError_.set(std::nullopt);
    failedSettings_.reset();
    settingsSaveMessage_.set(std::string(savedMessage));
    settings_.set(candidate);
    if (application == Application::now)
        asio::co_spawn(
            main_, [self = shared_from_this(), candidate] { return self->applySettings(candidate); },
            asio::detached);
    return true;
}

bool AppRuntime::persistPause(bool paused) {
    return commit([paused](AppSettings& settings) { settings.automationPaused = paused; }, Application::now);
}

bool AppRuntime::saveCursorSettings(bool recovery, bool approvals) {
    return commit(
        [recovery, approvals](AppSettings& settings) {
            settings.cursorRecoveryEnabled = recovery;
            settings.cursorApprovalsEnabled = approvals;
        },
        Application::now);
}

bool AppRuntime::updateTiming(std::int64_t retryMinutes, double pollSeconds) {
    return commit(
        [retryMinutes, pollSeconds](AppSettings& settings) {
            settings.codexContinuationRetryMinutes = retryMinutes;
            settings.pollSeconds = pollSeconds;
        },
        Application::now);
}

bool AppRuntime::saveSettings(const AppSettings& settings) {
    return commit([&settings](AppSettings& current) { current = settings; }, Application::now);
}

bool AppRuntime::setClaudeCoverage(bool enabled) {
    return commit(
        [enabled](AppSettings& settings) {
            settings.hooksEnabled = enabled;
            settings.iTermScreensEnabled = enabled;
        },
        Application::now);
}

bool AppRuntime::updateSettings(const std::function<void(AppSettings&)>& edit) {
    return commit(edit, Application::now);
}

asio::awaitable<void> AppRuntime::applySettings(AppSettings settings) {
    if (stopping_.get())
        co_return;
    const SchedulerEvent configure = schedulerEvent::Configure{settings.schedulerConfiguration()};
    co_await engine_->send(configure);
    if (parts_.cursor)
        parts_.cursor->setApprovalsEnabled(settings.cursorApprovalsEnabled);
    if (parts_.codex)
        parts_.codex->setDesiredCursorRecovery(false);
    scheduleSourceUpdate();
    if (parts_.continuation)
        parts_.continuation->start(settings.codexContinuationEnabled, settings.codexContinuationRetryMinutes,
                                   settings.countdownSeconds);
}

// GCC 12 takes the frame of this coroutine, allocated and freed by Asio's own operators, for a
// mismatched pair: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> AppRuntime::setPaused(bool paused) {
    if (stopping_.get())
        co_return;
    if (paused) {
        // A pause takes effect even when it cannot be saved.
        isPaused_.set(true);
        persistPause(true);
    } else if (!persistPause(false)) {
        // A resume only once it is saved; the feedback line tells why it stayed paused.
        co_return;
    }
    isPaused_.set(paused);
    if (parts_.cursor)
        co_await parts_.cursor->setPaused(paused);
    const SchedulerEvent pause = pauseEvent(paused);
    co_await engine_->send(pause);
    if (parts_.codex) {
        try {
            const WorkerCommand workerPause = workerCommand::Pause{paused};
            co_await parts_.codex->perform(workerPause);
        } catch (const std::exception&) {
            // The worker shows its own state; the application's pause stands either way.
        }
    }
    if (parts_.continuation)
        co_await parts_.continuation->refresh();
}
#pragma GCC diagnostic pop

asio::awaitable<void> AppRuntime::togglePause() {
    co_await setPaused(!isPaused_.get());
}

void AppRuntime::installCursorHooks(std::string_view expectedPreview) {
    if (stopping_.get())
        throw ContinuationFailure::unavailable(std::string(stoppingMessage));
    setup_->helper().installIfNeeded();
    environment_.cursorHooks().install(paths_.helper(), expectedPreview);
    // The hook source is wanted as soon as Cursor's hooks name the hook tool.
    scheduleSourceUpdate();
}

bool AppRuntime::cursorEditHookMissing() const {
    const CursorHookInstaller installer = environment_.cursorHooks();
    return installer.installed(paths_.helper()) && !installer.editHookInstalled(paths_.helper());
}

} // namespace corvane
