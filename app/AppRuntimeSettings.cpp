// Settings editing, pause and the Cursor hook install: every change is saved before it is used.
#include "app/AppRuntime.hpp"
#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/CursorRuntime.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "engine/approval/ApprovalEngine.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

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

asio::awaitable<void> AppRuntime::setPaused(bool paused) {
    co_await changePause(paused ? PauseState{pauseState::Indefinitely{}} : PauseState{pauseState::Running{}});
}

asio::awaitable<void> AppRuntime::togglePause() {
    co_await setPaused(!isPaused_.get());
}

asio::awaitable<void> AppRuntime::pauseUntil(Date instant) {
    // A pause command never resumes: an end that has already passed leaves a pause without one.
    if (instant <= environment_.clock->now())
        co_await changePause(pauseState::Indefinitely{});
    else
        co_await changePause(pauseState::Until{instant});
}

// GCC 12 takes the frames of these coroutines, allocated and freed by Asio's own operators, for
// mismatched pairs: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> AppRuntime::changePause(PauseState state) {
    if (stopping_.get())
        co_return;
    const bool paused = corvane::isPaused(state);
    if (paused) {
        // A pause takes effect even when it cannot be saved. The settings keep no end: a timed
        // pause is saved as a pause, and a restart before its end keeps automation paused.
        isPaused_.set(true);
        persistPause(true);
    } else if (!persistPause(false)) {
        // A resume only once it is saved; the feedback line tells why it stayed paused.
        co_return;
    }
    isPaused_.set(paused);
    // The latest change decides: an earlier timed pause no longer ends this one.
    pauseEnd_.cancel();
    pausedUntil_.reset();
    if (const auto* until = std::get_if<pauseState::Until>(&state)) {
        pausedUntil_ = until->instant;
        pauseEnd_ = CancellableTask::spawn(main_, endPauseAt(weak_from_this(), background_, until->instant));
    }
    if (parts_.cursor)
        co_await parts_.cursor->setPaused(paused);
    const SchedulerEvent pause = schedulerEvent::Pause{state};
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

asio::awaitable<void> AppRuntime::endPauseAt(std::weak_ptr<AppRuntime> runtime, asio::any_io_executor timers,
                                             Date instant) {
    // The scheduler ends its own pause at the instant; this resumes the Cursor runtime and the
    // worker with it and saves that automation runs again. The wall clock is asked again after
    // each wait, so that a far end never overflows the timer and a sleep of the machine, which
    // holds the timer, delays the resume by one wait at most.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(timers);
    for (;;) {
        const auto self = runtime.lock();
        if (!self)
            co_return;
        const double remaining = instant.secondsSince(self->environment_.clock->now());
        if (remaining <= 0)
            break;
        timer.expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
            std::chrono::duration<double>(std::min(remaining, longestPauseWait.count()))));
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (co_await taskCancelled())
            co_return;
    }
    // The resume below replaces this task's own pause; it is not broken off half way.
    co_await keepCancellationToThisTask();
    const auto self = runtime.lock();
    if (!self)
        co_return;
    co_await self->setPaused(false);
    // A resume that could not be saved leaves automation paused, the scheduler included, which
    // has ended its own timed pause meanwhile.
    if (self->isPaused_.get() && self->pausedUntil_ == instant && !self->stopping_.get()) {
        self->pausedUntil_.reset();
        const SchedulerEvent pause = pauseEvent(true);
        co_await self->engine_->send(pause);
    }
}
#pragma GCC diagnostic pop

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
