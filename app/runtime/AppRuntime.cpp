#include "app/runtime/AppRuntime.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/CursorRuntime.hpp"
#include "app/runtime/ActivityFeed.hpp"
#include "app/runtime/ControlCommandHandler.hpp"
#include "app/runtime/ControlEndpoint.hpp"
#include "app/runtime/PauseController.hpp"
#include "app/runtime/SettingsEdits.hpp"
#include "app/runtime/SourceSupervisor.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/ErrorDescription.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/core/WireError.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookSource.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/log/Logger.hpp"
#include "platform/log/StandardErrorLog.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "storage/ActivityLog.hpp"
#include "storage/SettingsStore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The engine's pause event: paused indefinitely, or running.
SchedulerEvent pauseEvent(bool paused) {
    if (paused)
        return schedulerEvent::Pause{pauseState::Indefinitely{}};
    return schedulerEvent::Pause{pauseState::Running{}};
}

} // namespace

AppRuntime::Environment AppRuntime::Environment::standard() {
    auto locations = SetupCoordinator::Locations::standard();
    const AppPaths paths = locations.paths;
    return Environment{
        .locations = std::move(locations),
        .cursorHooks = [paths] { return CursorHookInstaller::standard(paths); },
        .defaults = std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile()),
        .rewrittenFolders = {paths.root(), platform::FileUserDefaults::standardFile().parent_path()},
        .facilities = systemEngineFacilities(),
        .desktop = platform::makeDesktopSession(),
        .power = platform::makePowerAssertion(),
        .scriptRunning = [] { return isITermAutoApproveScriptRunning(); },
        .appLog = makeLogger("app"),
        .hooksLog = makeLogger("hooks"),
        .persistenceLog = makeLogger("Persistence"),
        .automation = {},
        .periodicWork = nullptr,
        .standardError = std::make_shared<platform::StandardErrorLog>(),
    };
}

std::shared_ptr<AppRuntime> AppRuntime::create(asio::any_io_executor main, asio::any_io_executor background,
                                               Environment environment, Parts parts) {
    return std::make_shared<AppRuntime>(Token{}, std::move(main), std::move(background),
                                        std::move(environment), std::move(parts));
}

AppRuntime::AppRuntime(Token, asio::any_io_executor main, asio::any_io_executor background,
                       Environment environment, Parts parts)
    : main_(std::move(main))
    , background_(std::move(background))
    , environment_(std::move(environment))
    , parts_(std::move(parts))
    , paths_(environment_.locations.paths)
    , lock_(environment_.instanceLock ? environment_.instanceLock
                                      : std::make_shared<SingleInstanceLock>(environment_.appLog))
    , saveFailures_(std::make_shared<SaveFailureTracker>([] { return std::chrono::system_clock::now(); },
                                                         environment_.persistenceLog)) {
    const AppSettings loaded = SettingsStore(*environment_.defaults).load();
    settingsEditor_ =
        std::make_shared<SettingsEditor>(main_, background_, environment_.defaults, loaded, saveFailures_);
    engine_ = ApprovalEngine::create(background_, loaded.schedulerConfiguration(), environment_.facilities);
    approvals_ =
        ApprovalCoordinator::create(main_, background_, engine_, ActivityLog::standard(paths_), saveFailures_,
                                    {.power = environment_.power,
                                     .appLog = environment_.appLog,
                                     .standardError = environment_.standardError});
    activity_ = std::make_unique<ActivityFeed>(approvals_->recent(), approvals_->unsaved(),
                                               parts_.continuation.get());
    setup_ = SetupCoordinator::create(main_, background_, environment_.locations, environment_.hooksLog,
                                      environment_.automation);
    pause_ = std::make_shared<PauseController>(
        main_, background_, environment_.facilities.clock, settingsEditor_,
        PauseController::Followers{engine_, parts_.cursor, parts_.codex, parts_.continuation},
        loaded.automationPaused == true);
    const auto cursorHooks = environment_.cursorHooks;
    sources_ = std::make_shared<SourceSupervisor>(
        main_, background_, engine_, settingsEditor_,
        SourceSupervisor::Services{
            .iTerm = parts_.iTerm,
            .cursor = parts_.cursor,
            .hookSocket = paths_.hookSocket(),
            .cursorHooksInstalled = [cursorHooks,
                                     helper = paths_.helper()] { return cursorHooks().installed(helper); },
            .scriptRunning = environment_.scriptRunning,
            .clock = environment_.facilities.clock,
            .desktop = environment_.desktop,
            .watchdogStep = [this] { retryCodexConfiguration(); },
            .periodicWork = environment_.periodicWork,
        });
    controlCommands_ = std::make_unique<ControlCommandHandler>(environment_.facilities.clock, settingsEditor_,
                                                               pause_, parts_.codex, parts_.cursor);
    // The worker tells the coordinator when what the tray shows of it changed.
    if (parts_.codex && parts_.continuation) {
        workerSummary_ = parts_.codex->summaryChanged().connect(
            [continuation = std::weak_ptr<ContinuationCoordinator>(parts_.continuation)] {
                if (const auto coordinator = continuation.lock())
                    coordinator->workerChanged();
            });
    }
    // Each saved change is applied by a task of its own, which keeps the runtime until it ends.
    // The connection ends with the runtime.
    settingsApplication_ = settingsEditor_->applicationDue().connect([this] {
        asio::co_spawn(
            main_,
            [self = shared_from_this(), settings = settingsEditor_->settings().get()] {
                return self->applySettings(settings);
            },
            asio::detached);
    });
    hooksEnabled_ = settingsEditor_->settings().get().hooksEnabled;
    hookAnswering_ = settingsEditor_->settings().changed().connect([this] {
        const bool enabled = settingsEditor_->settings().get().hooksEnabled;
        if (enabled == hooksEnabled_)
            return;
        hooksEnabled_ = enabled;
        setup_->forgetSelfTest();
    });
}

AppRuntime::~AppRuntime() = default;

void AppRuntime::start() {
    if (launch_.get() != Launch::starting)
        return;
    if (!lock_->acquire(paths_.instanceLock())) {
        launch_.set(Launch::duplicate);
        return;
    }
    launch_.set(Launch::running);
    // No other instance runs now, and this one has not begun to write.
    for (const std::filesystem::path& folder : environment_.rewrittenFolders)
        platform::removeInterruptedAtomicWritesBeneath(folder);
    // The agents' folders hold files of their own: only the temporary files of this program's
    // rewrites of their settings, beside the file each rewrite replaces, are removed there.
    platform::removeInterruptedAtomicWrites(environment_.locations.claudeSettings);
    platform::removeInterruptedAtomicWrites(environment_.cursorHooks().settingsURL());
    approvals_->start();
    setup_->refresh();
    setup_->updateHelperIfNeeded(environment_.cursorHooks().installed(paths_.helper()));
    sources_->start();
    startup_ = CancellableTask::spawn(main_, runStartup(weak_from_this()));
    sources_->startWatchdog();
}

asio::awaitable<void> AppRuntime::runStartup(std::weak_ptr<AppRuntime> runtime) {
    // Shutdown cancels the start-up, which then stops at its next check of `stopping`; no step
    // already begun is broken off.
    co_await keepCancellationToThisTask();
    // Once begun, the start-up keeps the runtime until it ends.
    if (const auto self = runtime.lock())
        co_await self->startup();
}

asio::awaitable<void> AppRuntime::startup() {
    // Nothing is approved while the rest starts.
    const SchedulerEvent pause = pauseEvent(true);
    co_await engine_->send(pause);
    co_await engine_->start(tickInterval);
    // Settings of an older release hold no pause: the worker's journaled one decides it, so the
    // worker restores before anything is served. Otherwise hooks, the countdown and the control
    // socket serve while the worker restores its journal, however long that takes; the worker's
    // commands wait for it.
    const bool pauseFromWorker = !settings().get().automationPaused.has_value();
    if (pauseFromWorker)
        co_await configureCodex();
    // A shutdown that began meanwhile has already stopped the Cursor runtime; it is not started
    // again behind the shutdown's back.
    if (parts_.cursor && !stopping_.get())
        co_await parts_.cursor->start(settings().get(), isPaused().get());
    if (stopping_.get())
        co_return;
    // The saved pause state holds before any source, the control server or the worker's refresh
    // starts.
    const SchedulerEvent savedPause = pauseEvent(isPaused().get());
    co_await engine_->send(savedPause);
    scheduleSourceUpdate();
    startControlServer();
    if (!pauseFromWorker)
        co_await configureCodex();
    // A shutdown that began meanwhile has already stopped the worker; it is not started again.
    if (parts_.codex && !stopping_.get())
        co_await parts_.codex->start(control_ != nullptr);
}

void AppRuntime::retryCodexConfiguration() {
    // A failed configuration is tried again: the previous instance may have held the lease a
    // moment too long.
    if (!parts_.codex || stopping_.get() || startingCodex_.get() || !parts_.codex->needsConfiguration())
        return;
    if (lastCodexConfiguration_ &&
        environment_.facilities.clock->uptime() - *lastCodexConfiguration_ < codexConfigurationRetrySeconds)
        return;
    asio::co_spawn(
        main_, [self = shared_from_this()] { return self->configureCodex(); }, asio::detached);
}

asio::awaitable<void> AppRuntime::configureCodex() {
    if (!parts_.codex)
        co_return;
    lastCodexConfiguration_ = environment_.facilities.clock->uptime();
    startingCodex_.set(true);
    std::optional<std::string> failure;
    bool stoppedWhileConfiguring = false;
    try {
        const bool workerPaused = co_await parts_.codex->configure(settings().get());
        // Settings of an older release hold no pause: the worker's journaled flag is adopted and
        // saved. The start-up applies it at its own points, so the save starts nothing by itself.
        if (!stopping_.get() && !settings().get().automationPaused)
            co_await pause_->adopt(workerPaused);
        if (stopping_.get()) {
            stoppedWhileConfiguring = true;
        } else {
            // The worker keeps the same pause; its snapshot is not needed here.
            const WorkerCommand workerPause = workerCommand::Pause{isPaused().get()};
            co_await parts_.codex->perform(workerPause);
            if (parts_.continuation) {
                const AppSettings& current = settings().get();
                parts_.continuation->start(current.codexContinuationEnabled,
                                           current.codexContinuationRetryMinutes, current.countdownSeconds);
            }
        }
    } catch (const std::exception& error) {
        failure = describedWithFile(error, paths_.root());
    }
    if (stoppedWhileConfiguring) {
        // The shutdown may already have passed its own step for the worker.
        co_await parts_.codex->stop();
    } else if (failure && parts_.continuation) {
        const std::string issue = "Codex setup needs attention: " + *failure;
        // The watchdog's retries log a failure once, not every half minute.
        if (parts_.continuation->monitorIssue().get() != issue)
            environment_.appLog->error(issue);
        parts_.continuation->setConnected(false);
        parts_.continuation->setMonitorIssue(issue);
    }
    startingCodex_.set(false);
}

asio::awaitable<void> AppRuntime::applySettings(AppSettings saved) {
    if (stopping_.get())
        co_return;
    const SchedulerEvent configure = schedulerEvent::Configure{saved.schedulerConfiguration()};
    co_await engine_->send(configure);
    if (parts_.cursor)
        parts_.cursor->setApprovalsEnabled(saved.cursorApprovalsEnabled);
    if (parts_.codex)
        parts_.codex->setDesiredCursorRecovery(false);
    scheduleSourceUpdate();
    if (parts_.continuation)
        parts_.continuation->start(saved.codexContinuationEnabled, saved.codexContinuationRetryMinutes,
                                   saved.countdownSeconds);
}

asio::awaitable<WorkerSnapshot> AppRuntime::handleControlCommand(std::weak_ptr<AppRuntime> runtime,
                                                                 WorkerCommand command) {
    const auto self = runtime.lock();
    if (!self)
        throw WireError(WireError::unavailable);
    co_return co_await self->handleControlCommand(std::move(command));
}

asio::awaitable<void> AppRuntime::shutdown() {
    if (stopping_.get())
        co_return;
    stopping_.set(true);
    // From here on settings, pause and control commands are refused and no source is built.
    settingsEditor_->close();
    pause_->close();
    controlCommands_->close();
    // First the ways in which new work arrives.
    if (control_)
        control_->stop();
    sources_->close();
    startup_.cancel();
    if (parts_.continuation)
        parts_.continuation->stop();
    // Then nothing more is approved.
    const SchedulerEvent pause = pauseEvent(true);
    co_await engine_->send(pause);
    if (parts_.cursor)
        co_await parts_.cursor->stop();
    if (parts_.codex)
        co_await parts_.codex->stop();
    co_await sources_->stop();
    // The engine ends every prompt still live; the activity log gets each one's entry.
    co_await engine_->stop();
    sources_->stopObserving();
    co_await approvals_->stop();
    if (control_) {
        try {
            co_await control_->stopAndWait();
        } catch (const std::exception&) {
            // Clients that did not finish in time end with the process.
        }
    }
    // A save under way when the shutdown began reaches the disk before the process ends.
    co_await settingsEditor_->settled();
}

void AppRuntime::startControlServer() {
    if (control_ || stopping_.get() || !parts_.controlServer)
        return;
    // The handler holds the runtime weakly: commands still in flight when it is gone are refused.
    auto server =
        parts_.controlServer(paths_.controlSocket(), [runtime = weak_from_this()](WorkerCommand command) {
            return handleControlCommand(runtime, std::move(command));
        });
    try {
        server->start();
    } catch (const std::exception& error) {
        if (parts_.continuation) {
            parts_.continuation->setConnected(false);
            parts_.continuation->setMonitorIssue("Reporting endpoint unavailable: " +
                                                 std::string(error.what()));
        }
        return;
    }
    control_ = std::move(server);
}

// The operations below forward to the part that does the work.

asio::awaitable<bool> AppRuntime::persistPause(bool paused) {
    return settingsEditor_->update(settingsEdits::automationPaused(paused));
}

asio::awaitable<bool> AppRuntime::saveCursorSettings(bool recovery, bool approvals) {
    return settingsEditor_->update(settingsEdits::cursorSwitches(recovery, approvals));
}

asio::awaitable<bool> AppRuntime::updateTiming(std::int64_t retryMinutes, double pollSeconds) {
    return settingsEditor_->update(settingsEdits::timing(retryMinutes, pollSeconds));
}

asio::awaitable<bool> AppRuntime::saveSettings(AppSettings settings) {
    return settingsEditor_->update(settingsEdits::replacement(std::move(settings)));
}

asio::awaitable<bool> AppRuntime::setClaudeCoverage(bool enabled) {
    return settingsEditor_->update(settingsEdits::claudeCoverage(enabled));
}

asio::awaitable<bool> AppRuntime::updateSettings(SettingsEditor::Edit edit) {
    return settingsEditor_->update(std::move(edit));
}

asio::awaitable<bool> AppRuntime::setPaused(bool paused) {
    return pause_->setPaused(paused);
}

asio::awaitable<bool> AppRuntime::togglePause() {
    return pause_->togglePause();
}

asio::awaitable<bool> AppRuntime::pauseUntil(Date instant) {
    return pause_->pauseUntil(instant);
}

const Published<bool>& AppRuntime::isPaused() const {
    return pause_->isPaused();
}

ChangeSignal& AppRuntime::dashboardRequests() {
    return controlCommands_->dashboardRequests();
}

asio::awaitable<WorkerSnapshot> AppRuntime::handleControlCommand(WorkerCommand command) {
    return controlCommands_->handle(std::move(command));
}

void AppRuntime::scheduleSourceUpdate() {
    sources_->scheduleUpdate();
}

asio::awaitable<void> AppRuntime::watchdogTick() {
    return sources_->watchdogTick();
}

ScreenSource::Options AppRuntime::screenOptions() const {
    return sources_->screenOptions();
}

const Published<bool>& AppRuntime::adhocScriptRunning() const {
    return sources_->adhocScriptRunning();
}

const std::shared_ptr<HookSource>& AppRuntime::hooks() const {
    return sources_->hooks();
}

void AppRuntime::installCursorHooks(std::string_view expectedPreview) {
    if (stopping_.get())
        throw Refusal::unavailable(std::string(ControlCommandHandler::stoppingMessage));
    setup_->helper().installIfNeeded();
    environment_.cursorHooks().install(paths_.helper(), expectedPreview);
    // The hook source is wanted as soon as Cursor's hooks name the hook tool.
    scheduleSourceUpdate();
}

bool AppRuntime::cursorHooksInstalled() const {
    return environment_.cursorHooks().installed(paths_.helper());
}

bool AppRuntime::cursorEditHookMissing() const {
    const CursorHookInstaller installer = environment_.cursorHooks();
    return installer.installed(paths_.helper()) && !installer.editHookInstalled(paths_.helper());
}

} // namespace corvane
