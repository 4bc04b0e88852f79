// What one tick of the work queue costs when nothing can start: 200 waiting tasks, each offered to
// dispatch and refused at its preflight with the reason it already waits with, so the tick writes
// nothing; the baseline is one page of the same queue as the continuation cycle reads it after
// each tick. Goal: within 5 times the baseline, and no journal bytes written by the ticks.
#include "bench/AwaitOnContext.hpp"
#include "bench/BacklogTask.hpp"
#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/engine/support/CodexWorkStandIns.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;

constexpr int backlogTasks = 200;
// The refusal of a task whose chat is not enrolled, which each task already waits with.
constexpr std::string_view notEnrolled = "The chat is no longer enrolled";

WorkQueueSnapshot refusedBacklog() {
    WorkQueueSnapshot queue;
    queue.configuration.enabled = true;
    for (int number = 0; number < backlogTasks; ++number) {
        WorkItem item = bench::backlogTask(number);
        item.reason = std::string(notEnrolled);
        queue.items.push_back(std::move(item));
    }
    return queue;
}

struct RefusingQueue {
    bench::ScratchFolder folder;
    std::filesystem::path journalPath = folder.path() / "work-queue-v1.jsonl";
    boost::asio::io_context io;
    testing::ManualClock clock{Date{790000000}};
    std::unique_ptr<WorkQueueEngine> engine;

    RefusingQueue() {
        WorkQueueJournal journal(journalPath, ::getuid(), "/home/ada/.codex");
        journal.save(refusedBacklog());
        engine = std::make_unique<WorkQueueEngine>(
            io.get_executor(), journal, "corvane", bench::benchFacilities(clock),
            WorkQueuePorts{.codexChats = std::make_shared<testing::UnreachableCodexChats>(),
                           .codexProfile = std::make_shared<testing::FixedCodexProfile>()});
    }
};

void TickRefusingEveryTask(benchmark::State& state) {
    RefusingQueue queue;
    bench::await(queue.io, queue.engine->tick({})); // the first tick settles what it may
    const auto size = std::filesystem::file_size(queue.journalPath);
    const auto written = std::filesystem::last_write_time(queue.journalPath);
    for (auto _ : state)
        bench::await(queue.io, queue.engine->tick({}));
    if (std::filesystem::file_size(queue.journalPath) != size ||
        std::filesystem::last_write_time(queue.journalPath) != written)
        state.SkipWithError("a tick wrote the journal");
    const WorkQueueSnapshot page = bench::await(queue.io, queue.engine->snapshot(0));
    if (page.status != "Task 0: " + std::string(notEnrolled))
        state.SkipWithError(("unexpected status: " + page.status).c_str());
}
BENCHMARK(TickRefusingEveryTask)->Unit(benchmark::kMicrosecond);

void SnapshotPage(benchmark::State& state) {
    RefusingQueue queue;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::await(queue.io, queue.engine->snapshot(0)));
}
BENCHMARK(SnapshotPage)->Unit(benchmark::kMicrosecond);

} // namespace
