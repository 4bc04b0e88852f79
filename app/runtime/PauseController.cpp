#include "app/runtime/PauseController.hpp"

#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/CursorRuntime.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "app/runtime/SettingsEdits.hpp"
#include "domain/core/Clock.hpp"
#include "engine/approval/ApprovalEngine.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;

namespace {

PauseState pauseFor(bool paused) {
    if (paused)
        return pauseState::Indefinitely{};
    return pauseState::Running{};
}

} // namespace

PauseController::PauseController(asio::any_io_executor main, asio::any_io_executor timers,
                                 std::shared_ptr<const Clock> clock, std::shared_ptr<SettingsEditor> settings,
                                 Followers followers, bool paused)
    : main_(std::move(main))
    , timers_(std::move(timers))
    , clock_(std::move(clock))
    , settings_(std::move(settings))
    , followers_(std::move(followers))
    , isPaused_(paused) {}

void PauseController::close() {
    closed_ = true;
    pauseEnd_.cancel();
}

asio::awaitable<bool> PauseController::setPaused(bool paused) {
    const PauseState state = pauseFor(paused);
    co_return co_await change(state);
}

asio::awaitable<bool> PauseController::togglePause() {
    co_return co_await setPaused(!isPaused_.get());
}

asio::awaitable<bool> PauseController::pauseUntil(Date instant) {
    // A pause command never resumes: an end that has already passed leaves a pause without one.
    const PauseState state = instant <= clock_->now() ? PauseState(pauseState::Indefinitely{})
                                                      : PauseState(pauseState::Until{instant});
    co_return co_await change(state);
}

asio::awaitable<bool> PauseController::adopt(bool paused) {
    isPaused_.set(paused);
    const SettingsEditor::Edit edit = settingsEdits::automationPaused(paused);
    co_return co_await settings_->update(edit, SettingsEditor::Application::byCaller, {},
                                         SettingsEditor::Confirmation::onFailure);
}

asio::awaitable<bool> PauseController::persist(PauseState state) {
    const SettingsEditor::Edit edit = settingsEdits::automationPaused(corvane::isPaused(state));
    // Try Again repeats the whole change, not only its save; a timed pause keeps its end. The
    // header's badge and button show that the pause took effect: no page confirms it as an edit
    // of its own, and only a failed save is told.
    const SettingsEditor::Retry retry = [controller = weak_from_this(), main = main_, state] {
        const auto self = controller.lock();
        if (!self)
            return;
        const auto* until = std::get_if<pauseState::Until>(&state);
        asio::co_spawn(main, until ? self->pauseUntil(until->instant) : self->change(state), asio::detached);
    };
    co_return co_await settings_->update(edit, SettingsEditor::Application::now, retry,
                                         SettingsEditor::Confirmation::onFailure);
}

asio::awaitable<bool> PauseController::change(PauseState state) {
    if (closed_)
        co_return false;
    const bool paused = corvane::isPaused(state);
    bool saved = false;
    if (paused) {
        // A pause takes effect even when it cannot be saved. The settings keep no end: a timed
        // pause is saved as a pause, and a restart before its end keeps automation paused.
        isPaused_.set(true);
        saved = co_await persist(state);
    } else {
        saved = co_await persist(state);
        // A resume only once it is saved; the feedback line tells why it stayed paused.
        if (!saved)
            co_return false;
    }
    // The save let other work run: a shutdown that began meanwhile changes nothing more.
    if (closed_)
        co_return saved;
    isPaused_.set(paused);
    // The latest change decides: an earlier timed pause no longer ends this one.
    pauseEnd_.cancel();
    pausedUntil_.reset();
    if (const auto* until = std::get_if<pauseState::Until>(&state)) {
        pausedUntil_ = until->instant;
        pauseEnd_ = CancellableTask::spawn(main_, endPauseAt(weak_from_this(), timers_, until->instant));
    }
    if (followers_.cursor)
        co_await followers_.cursor->setPaused(paused);
    const SchedulerEvent pause = schedulerEvent::Pause{state};
    co_await followers_.engine->send(pause);
    if (followers_.codex) {
        try {
            const WorkerCommand workerPause = workerCommand::Pause{paused};
            co_await followers_.codex->perform(workerPause);
        } catch (const std::exception&) {
            // The worker shows its own state; the application's pause stands either way.
        }
    }
    if (followers_.continuation)
        co_await followers_.continuation->refresh();
    co_return saved;
}

asio::awaitable<void> PauseController::endPauseAt(std::weak_ptr<PauseController> controller,
                                                  asio::any_io_executor timers, Date instant) {
    // The engine ends its own pause at the instant; this resumes the Cursor runtime and the
    // worker with it and saves that automation runs again. The wall clock is asked again after
    // each wait, so that a far end never overflows the timer and a sleep of the machine, which
    // holds the timer, delays the resume by one wait at most.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(timers);
    for (;;) {
        const auto self = controller.lock();
        if (!self)
            co_return;
        const double remaining = instant.secondsSince(self->clock_->now());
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
    const auto self = controller.lock();
    if (!self)
        co_return;
    co_await self->setPaused(false);
    // A resume that could not be saved leaves automation paused, the engine included, which has
    // ended its own timed pause meanwhile.
    if (self->isPaused_.get() && self->pausedUntil_ == instant && !self->closed_) {
        self->pausedUntil_.reset();
        const SchedulerEvent pause = schedulerEvent::Pause{pauseState::Indefinitely{}};
        co_await self->followers_.engine->send(pause);
    }
}

} // namespace corvane
