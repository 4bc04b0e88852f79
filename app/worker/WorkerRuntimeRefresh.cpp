// The runtime's heartbeat: the monitor loop, the refresh it runs every five seconds, sleep
// detection and the power assertion.
#include "app/CursorRuntime.hpp"
#include "app/worker/PowerDecision.hpp"
#include "app/worker/ReportSubmission.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "platform/power/PowerSource.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

bool pausedOrStopped(const ContinuationConfiguration& configuration) {
    return configuration.paused || configuration.stopped;
}

DesktopPollTiming pollTiming(Date finishedAt, double total, double routing, double engine) {
    return DesktopPollTiming{
        .finishedAt = finishedAt, .totalSeconds = total, .routingSeconds = routing, .engineSeconds = engine};
}

} // namespace

asio::awaitable<void> WorkerRuntime::start(bool reportingAvailable) {
    if (stopping_)
        co_return;
    // No work queue engine exists to be told whether reports can arrive.
    reportingAvailable_ = reportingAvailable;
    if (!task_)
        task_ = CancellableTask::spawn(services_.main,
                                       monitorLoop(weak_from_this(), services_.main, refreshSeconds));
}

asio::awaitable<void> WorkerRuntime::monitorLoop(std::weak_ptr<WorkerRuntime> runtime,
                                                 asio::any_io_executor main, double seconds) {
    asio::steady_timer timer(main);
    for (;;) {
        if (const std::shared_ptr<WorkerRuntime> self = runtime.lock())
            co_await self->refresh(false);
        // The next refresh starts this long after the previous one ended; a cancelled wait ends
        // the loop.
        timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

void WorkerRuntime::refreshSoon(bool recover) {
    if (stopping_)
        return;
    std::erase_if(promptedRefreshes_, [](const CancellableTask& task) { return task.finished(); });
    promptedRefreshes_.push_back(
        CancellableTask::spawn(services_.main, promptedRefresh(weak_from_this(), recover)));
}

asio::awaitable<void> WorkerRuntime::promptedRefresh(std::weak_ptr<WorkerRuntime> runtime, bool recover) {
    if (const std::shared_ptr<WorkerRuntime> self = runtime.lock())
        co_await self->refresh(recover);
}

asio::awaitable<void> WorkerRuntime::refresh(bool recover) {
    if (stopping_ || !engine_)
        co_return;
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    const Clock& clock = *services_.clock;
    const double started = clock.uptime();
    co_await refreshAccounts();
    const double routed = clock.uptime();
    co_await submitReports();
    const bool slept = sleep_.slept(clock);

    const WorkerSnapshot snapshot = co_await engine->snapshot();
    const bool paused = pausedOrStopped(snapshot.configuration);
    guards_.desiredPause = paused;
    co_await setNativePaused(paused || guards_.nativePolicyUpdates > 0);

    const std::shared_ptr<const platform::PowerSource> power = services_.powerSource;
    setPowerAssertion(
        continuationKeepsAwake(snapshot, clock.now(), [power] { return power && power->isOnACPower(); }));
    co_await engine->reportPowerAssertion(powerAssertionHeld());

    const bool interactive = desktopInteractive();
    co_await engine->setWorkInteractive(interactive);
    desktopAvailable_ = interactive;

    const double engineStarted = clock.uptime();
    if (recover || slept)
        co_await engine->recover();
    else
        co_await engine->tick();
    const Date finishedAt = clock.now();
    const double ended = clock.uptime();
    const double engineEnded = clock.uptime();
    desktopPollTiming_ =
        pollTiming(finishedAt, ended - started, routed - started, engineEnded - engineStarted);
}

asio::awaitable<void> WorkerRuntime::submitReports() {
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    // The reports go to the engine directly: they are the agents' own, not worker commands.
    if (const std::shared_ptr<NativeExecutionRegistry> native = native_)
        co_await submitPendingReports(*engine, *native);
    if (const std::shared_ptr<CursorExecutionBackend> backend = cursor_->backend())
        co_await submitPendingReports(*engine, *backend);
}

asio::awaitable<void> WorkerRuntime::setNativePaused(bool paused) {
    if (const std::shared_ptr<NativeExecutionRegistry> native = native_) {
        co_await native->setPaused(paused);
        nativePaused_ = paused;
    }
}

void WorkerRuntime::setPowerAssertion(bool held) {
    if (!held) {
        activity_.reset();
        return;
    }
    if (activity_ || !services_.power)
        return;
    // An assertion the power manager refused holds nothing; the next refresh asks again.
    std::unique_ptr<platform::PowerAssertion::Activity> activity =
        services_.power->preventIdleSleep(assertionName);
    if (activity && activity->granted())
        activity_ = std::move(activity);
}

} // namespace corvane
