#include "app/AppRuntime.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/ControlEndpoint.hpp"
#include "app/CursorRuntime.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/core/Clock.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookSource.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "storage/ActivityLog.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace corvane {

namespace asio = boost::asio;

AppRuntime::Environment AppRuntime::Environment::standard() {
    auto locations = SetupCoordinator::Locations::standard();
    const AppPaths paths = locations.paths;
    return Environment{
        .locations = std::move(locations),
        .cursorHooks = [paths] { return CursorHookInstaller::standard(paths); },
        .defaults = std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile()),
        .clock = std::make_shared<SystemClock>(),
        .desktop = platform::makeDesktopSession(),
        .power = platform::makePowerAssertion(),
        .scriptRunning = [] { return isITermAutoApproveScriptRunning(); },
        .appLog = makeLogger("app"),
        .hooksLog = makeLogger("hooks"),
        .persistenceLog = makeLogger("Persistence"),
        .automation = {},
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
    , settingsStore_(*environment_.defaults)
    , lock_(environment_.appLog)
    , saveFailures_([] { return std::chrono::system_clock::now(); }, environment_.persistenceLog) {
    const AppSettings loaded = settingsStore_.load();
    settings_.set(loaded);
    engine_ = ApprovalEngine::create(background_, loaded.schedulerConfiguration(), *environment_.clock);
    approvals_ = ApprovalCoordinator::create(main_, engine_, ActivityLog::standard(paths_), saveFailures_,
                                             {.power = environment_.power, .appLog = environment_.appLog});
    setup_ = SetupCoordinator::create(main_, background_, environment_.locations, environment_.hooksLog,
                                      environment_.automation);
    isPaused_.set(loaded.automationPaused == true);
}

AppRuntime::~AppRuntime() = default;

SchedulerEvent AppRuntime::pauseEvent(bool paused) {
    if (paused)
        return schedulerEvent::Pause{pauseState::Indefinitely{}};
    return schedulerEvent::Pause{pauseState::Running{}};
}

void AppRuntime::start() {
    if (launch_.get() != Launch::starting)
        return;
    if (!lock_.acquire(paths_.instanceLock())) {
        launch_.set(Launch::duplicate);
        return;
    }
    launch_.set(Launch::running);
    approvals_->start();
    setup_->refresh();
    setup_->updateHelperIfNeeded(environment_.cursorHooks().installed(paths_.helper()));
    adhocScriptRunning_.set(environment_.scriptRunning());
    observeSleepAndWake();
    startup_ = CancellableTask::spawn(main_, runStartup(weak_from_this()));
    watchdog_ = CancellableTask::spawn(main_, runWatchdog(weak_from_this(), background_));
}

asio::awaitable<void> AppRuntime::runStartup(std::weak_ptr<AppRuntime> runtime) {
    // Shutdown cancels the start-up, which then stops at its next check of `stopping`; no step
    // already begun is broken off.
    co_await keepCancellationToThisTask();
    // Once begun, the start-up keeps the runtime until it ends.
    if (const auto self = runtime.lock())
        co_await self->startup();
}

// GCC 12 takes the frames of these coroutines, allocated and freed by Asio's own operators, for
// mismatched pairs: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> AppRuntime::startup() {
    // Nothing is approved while the rest starts.
    const SchedulerEvent pause = pauseEvent(true);
    co_await engine_->send(pause);
    co_await engine_->start(tickInterval);
    co_await configureCodex();
    // A shutdown that began meanwhile has already stopped the Cursor runtime; it is not started
    // again behind the shutdown's back.
    if (parts_.cursor && !stopping_.get())
        co_await parts_.cursor->start(settings_.get(), isPaused_.get());
    if (stopping_.get())
        co_return;
    // The saved pause state holds before any source, the control server or the worker's refresh
    // starts.
    const SchedulerEvent savedPause = pauseEvent(isPaused_.get());
    co_await engine_->send(savedPause);
    scheduleSourceUpdate();
    startControlServer();
    // A shutdown that began meanwhile has already stopped the worker; it is not started again.
    if (parts_.codex && !stopping_.get())
        co_await parts_.codex->start(control_ != nullptr);
}

asio::awaitable<void> AppRuntime::configureCodex() {
    if (!parts_.codex)
        co_return;
    startingCodex_.set(true);
    std::optional<std::string> failure;
    bool stoppedWhileConfiguring = false;
    try {
        const bool workerPaused = co_await parts_.codex->configure(settings_.get());
        if (stopping_.get()) {
            stoppedWhileConfiguring = true;
        } else {
            if (!settings_.get().automationPaused) {
                // Settings of an older release hold no pause: the worker's journaled flag is
                // adopted and saved. The start-up applies it at its own points, so the save
                // starts nothing by itself.
                isPaused_.set(workerPaused);
                commit([workerPaused](AppSettings& settings) { settings.automationPaused = workerPaused; },
                       Application::atStartup);
            }
            // The worker keeps the same pause; its snapshot is not needed here.
            const WorkerCommand workerPause = workerCommand::Pause{isPaused_.get()};
            co_await parts_.codex->perform(workerPause);
            if (parts_.continuation) {
                const AppSettings& settings = settings_.get();
                parts_.continuation->start(settings.codexContinuationEnabled,
                                           settings.codexContinuationRetryMinutes, settings.countdownSeconds);
            }
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (stoppedWhileConfiguring) {
        // The shutdown may already have passed its own step for the worker.
        co_await parts_.codex->stop();
    } else if (failure && parts_.continuation) {
        parts_.continuation->setConnected(false);
        parts_.continuation->setMonitorIssue("Codex setup needs attention: " + *failure);
    }
    startingCodex_.set(false);
}
#pragma GCC diagnostic pop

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

asio::awaitable<void> AppRuntime::shutdown() {
    if (stopping_.get())
        co_return;
    stopping_.set(true);
    // First the ways in which new work arrives.
    if (control_)
        control_->stop();
    for (const CancellableTask* task :
         {&watchdog_, &startup_, &screenTask_, &cursorScreenTask_, &sourceUpdateTask_, &pauseEnd_})
        task->cancel();
    if (parts_.continuation)
        parts_.continuation->stop();
    // Then nothing more is approved.
    const SchedulerEvent pause = pauseEvent(true);
    co_await engine_->send(pause);
    if (parts_.cursor)
        co_await parts_.cursor->stop();
    if (parts_.codex)
        co_await parts_.codex->stop();
    for (const auto& screens : {screens_, cursorScreens_}) {
        if (screens)
            co_await screens->stop();
    }
    if (hooks_)
        co_await hooks_->stop();
    co_await engine_->stop();
    power_.clear();
    approvals_->stop();
    if (control_) {
        try {
            co_await control_->stopAndWait();
        } catch (const std::exception&) {
            // Clients that did not finish in time end with the process.
        }
    }
}

} // namespace corvane
