// The runtime's prompt sources: which exist, keeping them healthy, and sleep and wake.
#include "app/AppRuntime.hpp"
#include "app/CursorRuntime.hpp"
#include "domain/approval/ClaudeCodeScreenMatcher.hpp"
#include "domain/approval/CursorScreenMatcher.hpp"
#include "domain/core/Clock.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookSource.hpp"
#include "engine/sources/TerminalScripting.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>

namespace corvane {

namespace asio = boost::asio;

namespace {

Surface iTermSurface(const std::string& sessionID) {
    return surface::ITermSession{sessionID};
}

} // namespace

// Built afresh from the current settings on each call, so a running source sees a change only when
// a caller hands it the new options through update().
ScreenSource::Options AppRuntime::screenOptions() const {
    const AppSettings& settings = settings_.get();
    // The cast drops what is left below a millisecond: 1.5 seconds gives 1500, 0.0015 seconds
    // gives 1.
    const auto interval = std::chrono::milliseconds(static_cast<std::int64_t>(settings.pollSeconds * 1000));
    return ScreenSource::Options{.interval = interval,
                                 .observeOnly = settings.iTermObserveOnly || adhocScriptRunning_.get()};
}

void AppRuntime::observeSleepAndWake() {
    // The observers hold the engine, not the runtime, and only tell it.
    auto engine = engine_;
    auto background = background_;
    power_.push_back(environment_.desktop->observeSleepAndWake(
        [engine, background] {
            // The callback is an ordinary function and cannot wait, so the event is sent by a
            // detached coroutine on the background executor.
            asio::co_spawn(background, engine->send(schedulerEvent::Suspend{}), asio::detached);
        },
        [engine, background] {
            asio::co_spawn(background, engine->send(schedulerEvent::Wake{}), asio::detached);
        }));
}

asio::awaitable<void> AppRuntime::runWatchdog(std::weak_ptr<AppRuntime> runtime,
                                              asio::any_io_executor timers) {
    // Cancellation ends the wait between two passes; a pass itself checks `stopping`.
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(timers);
    for (;;) {
        // The wait is set only after the previous pass has ended, so passes never overlap and the
        // interval counts from the end of one to the start of the next.
        timer.expires_after(watchdogInterval);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        // Cancellation does not throw here and the timer's error is ignored, so without this
        // question a cancelled wait would simply lead into another pass.
        if (co_await taskCancelled())
            co_return;
        // The runtime is held for the length of one pass only; during the wait the loop has just
        // the weak pointer and does not keep it alive.
        if (const auto self = runtime.lock())
            co_await self->watchdogTick();
    }
}

asio::awaitable<void> AppRuntime::watchdogTick() {
    if (stopping_.get())
        co_return;
    const bool scriptRunning = environment_.scriptRunning();
    // The flag is stored first, with or without a source, because screenOptions() reads it; a
    // source started later picks it up there.
    if (adhocScriptRunning_.set(scriptRunning) && screens_)
        co_await screens_->update(screenOptions());
    // A hook source that could not listen is tried again.
    if (hooks_ && !co_await hooks_->isListening())
        scheduleSourceUpdate();
    if (!settings_.get().iTermScreensEnabled)
        co_return;
    const EngineSnapshot snapshot = co_await engine_->snapshot();
    const auto health = snapshot.sources.find(SourceID::iTermScreens);
    // A source without a heartbeat so far does not count as stalled.
    if (health == snapshot.sources.end() || !health->second.heartbeat)
        co_return;
    const double silence = environment_.clock->now().secondsSince(*health->second.heartbeat);
    // Three polls and 20 seconds are allowed: with a poll of 2 seconds, a silence of 26 seconds
    // still passes and anything longer is a stall.
    if (silence <= settings_.get().pollSeconds * 3 + 20)
        co_return;
    // The screen source stalled: it is replaced by a new one.
    screenTask_.cancel();
    // The copy keeps the old source alive while it stops. An update may change screens_ during
    // that wait, so it is emptied only if it still holds the same source.
    if (const auto stalled = screens_) {
        co_await stalled->stop();
        if (screens_ == stalled)
            screens_.reset();
    }
    // The update finds screens_ empty and starts a new source, provided the setting is still on.
    scheduleSourceUpdate();
}

// Requests are merged: at most one update task exists, and a call made while it runs only sets the
// flag. Three calls during one pass lead to one further pass.
void AppRuntime::scheduleSourceUpdate() {
    if (stopping_.get())
        return;
    sourcesDirty_ = true;
    if (sourceUpdateTask_)
        return;
    sourceUpdateTask_ = CancellableTask::spawn(main_, runSourceUpdates(weak_from_this()));
}

asio::awaitable<void> AppRuntime::runSourceUpdates(std::weak_ptr<AppRuntime> runtime) {
    co_await keepCancellationToThisTask();
    for (;;) {
        const auto self = runtime.lock();
        if (!self)
            co_return;
        // With nothing left to do, the condition is settled without suspending, so no request on
        // the main thread can slip in between this check and the clearing of the task, where it
        // would be lost.
        if (!self->sourcesDirty_ || self->stopping_.get() || co_await taskCancelled()) {
            self->sourceUpdateTask_ = CancellableTask();
            co_return;
        }
        // Cleared before the pass: a request that arrives while updateSources() waits sets it
        // again and gets its own pass.
        self->sourcesDirty_ = false;
        co_await self->updateSources();
    }
}

// Brings each source in line with the settings, one after the other. A stop can begin during any
// wait, so `stopping` is asked again before the next source is touched.
asio::awaitable<void> AppRuntime::updateSources() {
    if (stopping_.get())
        co_return;
    const AppSettings settings = settings_.get();

    if (settings.iTermScreensEnabled) {
        if (screens_)
            co_await screens_->update(screenOptions());
        else
            startScreens();
    } else {
        screenTask_.cancel();
        screenTask_ = CancellableTask();
        // The member is emptied before the wait, so that code running meanwhile does not find a
        // source that is being stopped.
        if (const auto screens = std::exchange(screens_, nullptr))
            co_await screens->stop();
        const std::string reason(ApprovalEngine::sourceTurnedOff);
        // The engine hears of it only after the source has stopped, and also when there was none
        // to stop.
        co_await engine_->deactivate(SourceID::iTermScreens, reason);
    }
    if (stopping_.get())
        co_return;

    if (settings.cursorApprovalsEnabled) {
        if (!cursorScreens_)
            startCursorScreens();
    } else {
        cursorScreenTask_.cancel();
        cursorScreenTask_ = CancellableTask();
        if (const auto screens = std::exchange(cursorScreens_, nullptr))
            co_await screens->stop();
    }
    if (stopping_.get())
        co_return;

    if (parts_.cursor)
        co_await parts_.cursor->setDesktopApprovalsEnabled(settings.cursorApprovalsEnabled, engine_);
    if (stopping_.get())
        co_return;

    if (hookSourceWanted()) {
        if (!hooks_)
            hooks_ = makeHookSource();
        // A new source starts listening; one whose earlier start failed tries again.
        if (!co_await hooks_->isListening())
            co_await hooks_->start();
    } else if (const auto hooks = std::exchange(hooks_, nullptr)) {
        co_await hooks->stop();
    }
}

// One reason is enough. With all three switches off, hooks still installed in Cursor keep the
// source wanted.
bool AppRuntime::hookSourceWanted() const {
    const AppSettings& settings = settings_.get();
    return settings.hooksEnabled || settings.cursorApprovalsEnabled || settings.cursorRecoveryEnabled ||
           environment_.cursorHooks().installed(paths_.helper());
}

std::shared_ptr<HookSource> AppRuntime::makeHookSource() {
    // The runtime owns the source and the source owns these callbacks; a strong pointer here would
    // keep both alive forever.
    const auto runtime = weak_from_this();
    const auto main = main_;
    // Both run on the main thread, where the runtime lives.
    auto cursorDecision = [runtime, main](const HookRequest& request) -> asio::awaitable<HookDecision> {
        return asio::co_spawn(
            main,
            [runtime, request]() -> asio::awaitable<HookDecision> {
                const auto self = runtime.lock();
                // The runtime may have gone by the time this runs, and a Cursor runtime need not
                // exist; either way the request is answered without a decision.
                if (!self || !self->parts_.cursor)
                    co_return HookDecision::noDecision;
                co_return co_await self->parts_.cursor->handleHookRequest(request, self->engine_);
            },
            asio::use_awaitable);
    };
    auto claudeEnabled = [runtime, main]() -> asio::awaitable<bool> {
        return asio::co_spawn(
            main,
            [runtime]() -> asio::awaitable<bool> {
                const auto self = runtime.lock();
                // A runtime that is gone counts as switched off.
                co_return self && self->settings_.get().hooksEnabled;
            },
            asio::use_awaitable);
    };
    return std::make_shared<HookSource>(background_, engine_, paths_.hookSocket(), std::move(cursorDecision),
                                        std::move(claudeEnabled));
}

// Without the backend screens_ stays empty, so each later update with the setting on comes here
// again.
void AppRuntime::startScreens() {
    // Screens are read through the iTerm2 backend; without it there is nothing to read.
    if (stopping_.get() || !parts_.iTerm)
        return;
    screens_ = ScreenSource::create(
        background_, SourceID::iTermScreens, parts_.iTerm,
        {std::make_shared<ClaudeCodeScreenMatcher>(KeySequence{.text = "1", .newline = true})}, engine_,
        screenOptions(), iTermSurface);
    screenTask_ = CancellableTask::spawn(main_, screens_->run());
}

void AppRuntime::startCursorScreens() {
    if (stopping_.get() || !parts_.iTerm)
        return;
    ScreenSource::Options options = screenOptions();
    options.observeOnly = true; // Cursor's command-line prompts are reported, never answered
    cursorScreens_ =
        ScreenSource::create(background_, SourceID::cursorScreens, parts_.iTerm,
                             {std::make_shared<CursorScreenMatcher>(false)}, engine_, options, iTermSurface);
    // The task is kept apart from the source because updateSources() cancels it first and then
    // stops the source.
    cursorScreenTask_ = CancellableTask::spawn(main_, cursorScreens_->run());
}

} // namespace corvane
