// The runtime's heartbeat: the monitor loop, the refresh it runs every five seconds, sleep
// detection and the power assertion.
#include "app/CursorRuntime.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "app/worker/PowerDecision.hpp"
#include "app/worker/ReportSubmission.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/power/PowerSource.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

DesktopPollTiming pollTiming(Date finishedAt, double total, double routing, double engine) {
    return DesktopPollTiming{
        .finishedAt = finishedAt, .totalSeconds = total, .routingSeconds = routing, .engineSeconds = engine};
}

} // namespace

// Can be called again: a later call only updates whether reports can arrive, because the monitor
// handle from the first call is still set. After stopping nothing is recorded or started.
asio::awaitable<void> WorkerRuntime::start(bool reportingAvailable) {
    if (stopping_)
        co_return;
    // No work queue engine exists to be told whether reports can arrive.
    reportingAvailable_ = reportingAvailable;
    if (monitor_)
        co_return;
    // A loop supplied through the services is joined as it is; the runtime builds its own on the
    // main executor only when none was given.
    if (!services_.periodicWork)
        services_.periodicWork =
            PeriodicLoop::continuous(services_.main, refreshSeconds, services_.facilities.clock);
    // The first refresh runs at once; the next ones on the loop's beats, each a period after the
    // previous one ended.
    monitor_ =
        services_.periodicWork->join([runtime = weak_from_this()] { return monitorPass(runtime); }, true);
}

// The loop holds the runtime weakly, so the heartbeat does not prolong its life. The lock lasts
// for one pass, and a pass that finds the runtime gone ends without doing anything.
asio::awaitable<void> WorkerRuntime::monitorPass(std::weak_ptr<WorkerRuntime> runtime) {
    if (const std::shared_ptr<WorkerRuntime> self = runtime.lock())
        co_await self->refresh(false);
}

void WorkerRuntime::refreshSoon(bool recover) {
    if (stopping_)
        return;
    // Finished tasks are dropped here, before the new one is added, so repeated prompts do not
    // pile up handles.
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
    // These local owners keep the runtime and its engines alive across the waits below, even if a
    // member is replaced meanwhile.
    const std::shared_ptr<WorkerRuntime> self = shared_from_this();
    const std::shared_ptr<ContinuationEngine> engine = engine_;
    const std::shared_ptr<NativeExecutionRegistry> native = native_;
    const AccountParts parts = accountParts();
    const std::shared_ptr<const Clock> clock = services_.facilities.clock;
    const double started = clock->uptime();
    // The engines live on the background executor: the refresh goes there twice, once to read
    // (the accounts, the agents' reports, the engine's snapshot) and once to tell (the pause, the
    // power assertion, the session and the cycle), and decides in between on the main thread.
    const Reading reading = co_await runOn(services_.background, readEngines(parts, native));
    // A detected sleep turns this pass into a recovery, just as a caller's recover flag does.
    const bool slept = sleep_.slept(*clock);

    const WorkerSnapshot& snapshot = reading.snapshot;
    followSummary(snapshot);
    const bool paused = snapshot.configuration.pausedOrStopped();
    // The pause the engine reports overwrites the one the command gates hold, so both agree again
    // after each reading.
    commands_->gates().desiredPause = paused;
    // An open policy change holds the adapters paused by itself: with paused false and one update
    // open, this is still true.
    const bool nativePaused = paused || commands_->gates().nativePolicyUpdates > 0;
    const std::shared_ptr<const platform::PowerSource> power = services_.powerSource;
    // Without a power source the answer is "not on AC power". The lambda owns its copy of the
    // source.
    setPowerAssertion(
        continuationKeepsAwake(snapshot, clock->now(), [power] { return power && power->isOnACPower(); }));
    const bool interactive = co_await services_.desktopInteractive();

    // Filled after setPowerAssertion, so the engine hears whether an assertion is really held, not
    // whether one was wanted.
    const Telling telling{.native = native,
                          .nativePaused = nativePaused,
                          .assertionHeld = powerAssertionHeld(),
                          .interactive = interactive,
                          .recover = recover || slept};
    const double engineSeconds = co_await runOn(services_.background, tellEngines(engine, clock, telling));
    // Recorded only once the adapters have been told; if telling them throws, the earlier value
    // stays.
    if (native)
        nativePaused_ = nativePaused;
    desktopAvailable_ = interactive;
    const Date finishedAt = clock->now();
    const double ended = clock->uptime();
    // With a start at 100.0, accounts done at 100.4, an engine cycle of 0.3 and an end at 101.0,
    // the total is 1.0 and routing 0.4. The remaining 0.3 went to reports, the snapshot, the
    // desktop query and the other steps.
    desktopPollTiming_ = pollTiming(finishedAt, ended - started, reading.routedAt - started, engineSeconds);
}

void WorkerRuntime::followSummary(const WorkerSnapshot& reading) {
    Summary summary{.issue = reading.issue,
                    .workQueueIssue = reading.workQueue ? reading.workQueue->issue : std::nullopt,
                    .nextResume = ContinuationViews::nextResume(reading.actions)};
    // Refreshes repeat constantly, so waiters are woken only when an issue or the next resume
    // differs. The new summary is stored before the notification, so whoever wakes reads it.
    if (summary == summary_)
        return;
    summary_ = std::move(summary);
    summaryChanged_.notify();
}

// Runs on the background executor and works only from its arguments, not the runtime's members.
// Reports are submitted before the snapshot is taken, so the snapshot can reflect them.
asio::awaitable<WorkerRuntime::Reading>
WorkerRuntime::readEngines(AccountParts parts, std::shared_ptr<NativeExecutionRegistry> native) {
    co_await refreshAccountsOf(parts);
    const double routedAt = parts.clock->uptime();
    co_await submitReports(parts.engine, std::move(native), parts.cursor);
    WorkerSnapshot snapshot = co_await parts.engine->snapshot();
    co_return Reading{.snapshot = std::move(snapshot), .routedAt = routedAt};
}

// Pause, power and session state are delivered before the cycle, so the tick or recovery runs with
// current values. The returned seconds cover that cycle alone.
asio::awaitable<double> WorkerRuntime::tellEngines(std::shared_ptr<ContinuationEngine> engine,
                                                   std::shared_ptr<const Clock> clock, Telling telling) {
    if (telling.native)
        co_await telling.native->setPaused(telling.nativePaused);
    co_await engine->reportPowerAssertion(telling.assertionHeld);
    co_await engine->setWorkInteractive(telling.interactive);
    const double engineStarted = clock->uptime();
    // Recovery takes the place of the tick; one pass never runs both.
    if (telling.recover)
        co_await engine->recover();
    else
        co_await engine->tick();
    co_return clock->uptime() - engineStarted;
}

asio::awaitable<void> WorkerRuntime::submitReports(std::shared_ptr<ContinuationEngine> engine,
                                                   std::shared_ptr<NativeExecutionRegistry> native,
                                                   std::shared_ptr<CursorExecutionBackend> cursor) {
    // The reports go to the engine directly: they are the agents' own, not worker commands.
    if (native)
        co_await submitPendingReports(*engine, *native);
    if (cursor)
        co_await submitPendingReports(*engine, *cursor);
}

asio::awaitable<void> WorkerRuntime::setNativePaused(bool paused) {
    // The local copy keeps the registry alive during the wait. Without a registry nothing happens
    // and the recorded pause state is unchanged.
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
    // An assertion already held is kept rather than requested again, so repeated calls with true
    // are harmless.
    if (activity_ || !services_.power)
        return;
    // An assertion the power manager refused holds nothing; the next refresh asks again.
    std::unique_ptr<platform::PowerAssertion::Activity> activity =
        services_.power->preventIdleSleep(assertionName);
    if (activity && activity->granted())
        activity_ = std::move(activity);
}

} // namespace corvane
