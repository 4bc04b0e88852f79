#include "app/runtime/SourceSupervisor.hpp"

#include "app/CursorRuntime.hpp"
#include "app/runtime/SettingsEditor.hpp"
#include "domain/approval/ClaudeCodeScreenMatcher.hpp"
#include "domain/approval/CursorScreenMatcher.hpp"
#include "domain/core/Clock.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookSource.hpp"
#include "engine/sources/TerminalScripting.hpp"
#include "platform/async/RunOn.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

Surface iTermSurface(const std::string& sessionID) {
    return surface::ITermSession{sessionID};
}

} // namespace

SourceSupervisor::SourceSupervisor(asio::any_io_executor main, asio::any_io_executor background,
                                   std::shared_ptr<ApprovalEngine> engine,
                                   std::shared_ptr<const SettingsEditor> settings, Services services)
    : main_(std::move(main))
    , background_(std::move(background))
    , engine_(std::move(engine))
    , settings_(std::move(settings))
    , services_(std::move(services)) {}

SourceSupervisor::~SourceSupervisor() = default;

ScreenSource::Options SourceSupervisor::screenOptions() const {
    const AppSettings& settings = settings_->settings().get();
    const auto interval = std::chrono::milliseconds(static_cast<std::int64_t>(settings.pollSeconds * 1000));
    return ScreenSource::Options{.interval = interval,
                                 .observeOnly = settings.iTermObserveOnly || adhocScriptRunning_.get()};
}

bool SourceSupervisor::terminalScriptable() const {
    return services_.iTerm && services_.iTerm->scriptable();
}

// Another approval script can only answer twice in a terminal that can be scripted. Without one no
// screen source answers anything, so the process table is not read and no script is reported.
bool SourceSupervisor::otherApprovalScriptRunning() const {
    return terminalScriptable() && services_.scriptRunning();
}

void SourceSupervisor::start() {
    adhocScriptRunning_.set(otherApprovalScriptRunning());
    // The observers hold the engine, not the supervisor, and only tell it.
    auto engine = engine_;
    auto background = background_;
    power_.push_back(services_.desktop->observeSleepAndWake(
        [engine, background] {
            asio::co_spawn(background, engine->send(schedulerEvent::Suspend{}), asio::detached);
        },
        [engine, background] {
            asio::co_spawn(background, engine->send(schedulerEvent::Wake{}), asio::detached);
        }));
}

void SourceSupervisor::startWatchdog() {
    if (closed_ || watchdog_)
        return;
    if (!services_.periodicWork)
        services_.periodicWork = PeriodicLoop::continuous(main_, watchdogInterval.count(), services_.clock);
    watchdog_ =
        services_.periodicWork->join([supervisor = weak_from_this()] { return watchdogPass(supervisor); });
}

void SourceSupervisor::close() {
    closed_ = true;
    watchdog_ = PeriodicLoop::Membership();
    for (const CancellableTask* task : {&screenTask_, &cursorScreenTask_, &updateTask_})
        task->cancel();
}

void SourceSupervisor::stopObserving() {
    power_.clear();
}

asio::awaitable<void> SourceSupervisor::stop() {
    for (const auto& screens : {screens_, cursorScreens_}) {
        if (screens)
            co_await screens->stop();
    }
    if (hooks_)
        co_await hooks_->stop();
}

asio::awaitable<void> SourceSupervisor::watchdogPass(std::weak_ptr<SourceSupervisor> supervisor) {
    // A pass runs while the supervisor exists; one that is gone skips it.
    if (const auto self = supervisor.lock())
        co_await self->watchdogTick();
}

asio::awaitable<void> SourceSupervisor::watchdogTick() {
    if (closed_)
        co_return;
    if (services_.watchdogStep)
        services_.watchdogStep();
    if (adhocScriptRunning_.set(otherApprovalScriptRunning()) && screens_)
        co_await screens_->update(screenOptions());
    // A hook source that could not listen is tried again.
    if (hooks_ && !co_await hooks_->isListening())
        scheduleUpdate();
    // A terminal that cannot be scripted is never read: its source keeps no heartbeat that could go
    // stale, and the engine is not asked for one.
    if (!settings_->settings().get().iTermScreensEnabled || !terminalScriptable())
        co_return;
    const EngineSnapshot snapshot = co_await engine_->snapshot();
    const auto health = snapshot.sources.find(SourceID::iTermScreens);
    if (health == snapshot.sources.end() || !health->second.heartbeat)
        co_return;
    const double silence = services_.clock->now().secondsSince(*health->second.heartbeat);
    if (silence <= settings_->settings().get().pollSeconds * 3 + 20)
        co_return;
    // The screen source stalled: it is replaced by a new one.
    screenTask_.cancel();
    if (const auto stalled = screens_) {
        co_await stalled->stop();
        if (screens_ == stalled)
            screens_.reset();
    }
    scheduleUpdate();
}

void SourceSupervisor::scheduleUpdate() {
    if (closed_)
        return;
    dirty_ = true;
    if (updateTask_)
        return;
    updateTask_ = CancellableTask::spawn(main_, runUpdates(weak_from_this()));
}

asio::awaitable<void> SourceSupervisor::runUpdates(std::weak_ptr<SourceSupervisor> supervisor) {
    co_await keepCancellationToThisTask();
    for (;;) {
        const auto self = supervisor.lock();
        if (!self)
            co_return;
        if (!self->dirty_ || self->closed_ || co_await taskCancelled()) {
            self->updateTask_ = CancellableTask();
            co_return;
        }
        self->dirty_ = false;
        co_await self->update();
    }
}

asio::awaitable<void> SourceSupervisor::update() {
    if (closed_)
        co_return;
    const AppSettings settings = settings_->settings().get();

    if (settings.iTermScreensEnabled) {
        if (screens_)
            co_await screens_->update(screenOptions());
        else
            startScreens();
    } else {
        screenTask_.cancel();
        screenTask_ = CancellableTask();
        if (const auto screens = std::exchange(screens_, nullptr))
            co_await screens->stop();
        const std::string reason(ApprovalEngine::sourceTurnedOff);
        co_await engine_->deactivate(SourceID::iTermScreens, reason);
    }
    if (closed_)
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
    if (closed_)
        co_return;

    if (services_.cursor)
        co_await services_.cursor->setDesktopApprovalsEnabled(settings.cursorApprovalsEnabled, engine_);
    if (closed_)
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

std::shared_ptr<HookSource> SourceSupervisor::makeHookSource() {
    const auto supervisor = weak_from_this();
    const auto main = main_;
    // Both run on the main thread, where the supervisor lives. They are awaited from a hook
    // connection's coroutine, which a client that hangs up cancels: runOn carries that
    // cancellation to the main thread without leaving a pointer into the connection queued there.
    auto cursorDecision = [supervisor, main](const HookRequest& request,
                                             const HookPeer& peer) -> asio::awaitable<HookDecision> {
        return runOn(main, [supervisor, request, peer]() -> asio::awaitable<HookDecision> {
            const auto self = supervisor.lock();
            if (!self || !self->services_.cursor)
                co_return HookDecision::noDecision;
            co_return co_await self->services_.cursor->handleHookRequest(request, peer, self->engine_);
        });
    };
    auto claudeEnabled = [supervisor, main]() -> asio::awaitable<bool> {
        return runOn(main, [supervisor]() -> asio::awaitable<bool> {
            const auto self = supervisor.lock();
            co_return self && self->settings_->settings().get().hooksEnabled;
        });
    };
    auto cursorEnabled = [supervisor, main]() -> asio::awaitable<bool> {
        return runOn(main, [supervisor]() -> asio::awaitable<bool> {
            const auto self = supervisor.lock();
            co_return self && self->services_.cursor &&
                self->settings_->settings().get().cursorApprovalsEnabled;
        });
    };
    return std::make_shared<HookSource>(background_, engine_, services_.hookSocket, std::move(cursorDecision),
                                        std::move(claudeEnabled), std::move(cursorEnabled));
}

bool SourceSupervisor::hookSourceWanted() const {
    const AppSettings& settings = settings_->settings().get();
    return settings.hooksEnabled || settings.cursorApprovalsEnabled || settings.cursorRecoveryEnabled ||
           services_.cursorHooksInstalled();
}

void SourceSupervisor::startScreens() {
    // Screens are read through the iTerm2 backend; without it there is nothing to read.
    if (closed_ || !services_.iTerm)
        return;
    // The terminal may have become scriptable since the last look for another approval script.
    adhocScriptRunning_.set(otherApprovalScriptRunning());
    screens_ = ScreenSource::create(
        background_, SourceID::iTermScreens, services_.iTerm,
        {std::make_shared<ClaudeCodeScreenMatcher>(KeySequence{.text = "1", .newline = true})}, engine_,
        screenOptions(), iTermSurface);
    screenTask_ = CancellableTask::spawn(main_, screens_->run());
}

void SourceSupervisor::startCursorScreens() {
    if (closed_ || !services_.iTerm)
        return;
    ScreenSource::Options options = screenOptions();
    options.observeOnly = true; // Cursor's command-line prompts are reported, never answered
    cursorScreens_ =
        ScreenSource::create(background_, SourceID::cursorScreens, services_.iTerm,
                             {std::make_shared<CursorScreenMatcher>(false)}, engine_, options, iTermSurface);
    cursorScreenTask_ = CancellableTask::spawn(main_, cursorScreens_->run());
}

} // namespace corvane
