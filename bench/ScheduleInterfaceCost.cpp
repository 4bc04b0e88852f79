// What a schedule costs the interface thread while the dashboard and the tray are open. The
// schedule command goes through the continuation coordinator as a settings page sends it; the
// worker answers with its snapshot, every pending action in it; the coordinator publishes the
// answer, and its observers read it as the open dashboard and the tray do on each change: the
// dashboard's presentation, the overview's content, the activity list's newest rows, the next
// resume and whether an action is being delivered. A dashboard poll takes the same road without
// the command, and is measured beside it. The worker builds its answer on a thread of its own, as
// it does in the application, so the interface thread's time is what the benchmark reports as its
// CPU time. Each answer moves the scheduled action, so the overview's list differs every time. The
// cost should not grow with the number of pending actions: the overview lists the soonest and
// counts the rest.

#include "app/continuation/ContinuationViews.hpp"
#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "app/presentation/OverviewContent.hpp"
#include "app/runtime/ActivityFeed.hpp"
#include "bench/AwaitOnContext.hpp"
#include "bench/PendingSnapshot.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;

const Date now = Date::fromUnixSeconds(1757080800);

// The worker's snapshot with `count` pending actions, as its last scan left it.
WorkerSnapshot pendingSnapshot(int count) {
    WorkerSnapshot snapshot = bench::pendingSnapshot(count, now);
    snapshot.lastScan = now;
    return snapshot;
}

// The worker's answer on its own thread: its snapshot, the scheduled action, the first, due sooner
// on each turn so that the listed resumes change.
asio::awaitable<WorkerSnapshot> workerAnswer(const WorkerSnapshot* worker, std::int64_t turn) {
    WorkerSnapshot answer = *worker;
    answer.actions.front().due = now.advanced(60 - static_cast<double>(turn % 50));
    co_return answer;
}

// Each turn performs `turnOf(coordinator)` on the interface thread, the benchmark's.
template <class Turn>
void measureOnInterfaceThread(benchmark::State& state, Turn turnOf) {
    const int count = static_cast<int>(state.range(0));
    const WorkerSnapshot worker = pendingSnapshot(count);
    // The coordinator's timers run on a thread of their own, as the engines' thread serves them
    // in the application, and the worker answers on another.
    asio::io_context io;
    asio::thread_pool timers(1);
    asio::thread_pool workerThread(1);
    std::int64_t turn = 0;
    const auto coordinator = WorkerContinuationCoordinator::create(
        io.get_executor(), timers.get_executor(),
        [&worker, &turn, executor = workerThread.get_executor()](WorkerCommand) {
            return asio::co_spawn(executor, workerAnswer(&worker, turn++), asio::use_awaitable);
        });
    AppSettings settings;
    settings.codexContinuationEnabled = true;
    const Published<std::vector<ActivityEntry>> recent;
    const Published<std::unordered_set<Uuid>> unsaved;
    const ActivityFeed feed(recent, unsaved, coordinator.get());
    std::optional<OverviewContent> shown;
    std::optional<Date> nextResume;
    bool dispatching = false;
    // The dashboard's overview and the tray, told of every published snapshot.
    const ChangeSignal::Connection observing = coordinator->snapshot().changed().connect([&] {
        const std::optional<WorkerSnapshot>& snapshot = coordinator->snapshot().get();
        const DashboardInputs inputs{.settings = settings,
                                     .connected = true,
                                     .snapshot = snapshot ? &*snapshot : nullptr,
                                     .summary = &coordinator->summary(),
                                     .now = now};
        const std::vector<UnifiedActivity> activity = feed.newest(OverviewContent::recentCount);
        shown = OverviewContent::make({.presentation = DashboardPresentation::make(inputs),
                                       .snapshot = snapshot,
                                       .counting = {},
                                       .needsYou = {},
                                       .activity = activity,
                                       .paused = false,
                                       .settings = settings,
                                       .summary = inputs.summary});
        nextResume = coordinator->summary().nextResume();
        dispatching = coordinator->isDispatching();
    });
    for (auto _ : state) {
        bench::await(io, turnOf(*coordinator));
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(nextResume);
        benchmark::DoNotOptimize(dispatching);
    }
    state.SetComplexityN(count);
}

// The schedule command, as the diagnostics page sends it.
asio::awaitable<void> schedule(WorkerContinuationCoordinator& coordinator) {
    const WorkerCommand command =
        workerCommand::Schedule{.thread = ChatDesignation("0199a1b2-c3d4-7e5f-8a9b-100000000000"),
                                .message = "Please go on with the next step.",
                                .minutes = 1};
    co_await coordinator.send(command);
}

void BM_ScheduleOnInterfaceThread(benchmark::State& state) {
    measureOnInterfaceThread(state, schedule);
}

void BM_DashboardPollOnInterfaceThread(benchmark::State& state) {
    measureOnInterfaceThread(
        state, [](WorkerContinuationCoordinator& coordinator) { return coordinator.refresh(); });
}

} // namespace
} // namespace corvane

BENCHMARK(corvane::BM_ScheduleOnInterfaceThread)
    ->Arg(100)
    ->Arg(1500)
    ->Arg(3000)
    ->ArgName("pending")
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oAuto);
BENCHMARK(corvane::BM_DashboardPollOnInterfaceThread)
    ->Arg(100)
    ->Arg(1500)
    ->Arg(3000)
    ->ArgName("pending")
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oAuto);
