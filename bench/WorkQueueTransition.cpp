// What a task transition of the work queue costs beside the journal write it makes: marking one
// task of a full backlog (200 unfinished tasks of 10 runs, each run with a report near the 16 KiB
// limit) as needing review copies the whole queue, applies the change and saves it; the baseline
// saves the same changed snapshot straight through the journal. Goal: within 1.2 times the
// baseline.
#include "bench/BacklogTask.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/work/WorkQueueStore.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;

constexpr int backlogTasks = 200;
constexpr int runsPerTask = 10;
constexpr std::size_t reportText = 15 * 1024;

WorkRun reportedRun(const ConversationRef& thread, int number) {
    ContinuationAction delivery{.id = platform::randomUuid(),
                                .thread = thread,
                                .name = "Tighten the importer",
                                .message = std::string(2000, 'm'),
                                .failureID = std::nullopt,
                                .due = Date{760000000.0 + number},
                                .date = Date{760000000.0 + number},
                                .state = ContinuationState::resumed,
                                .reason = "Delivered"};
    WorkRun run{.id = platform::randomUuid(), .delivery = delivery};
    WorkReport report;
    report.taskID = platform::randomUuid();
    report.runID = run.id;
    report.thread = thread;
    report.sequence = 1;
    report.checkpoint.completed = std::string(reportText, 'c');
    report.checkpoint.workspaceRevision = "abc123";
    run.report = report;
    run.lastSequence = 1;
    return run;
}

WorkQueueSnapshot fullBacklog() {
    WorkQueueSnapshot queue;
    for (int number = 0; number < backlogTasks; ++number) {
        WorkItem item = bench::backlogTask(number);
        for (int run = 0; run < runsPerTask; ++run)
            item.runs.push_back(reportedRun(item.thread, run));
        queue.items.push_back(std::move(item));
    }
    return queue;
}

WorkQueueJournal plantedJournal(const bench::ScratchFolder& folder, const WorkQueueSnapshot& queue) {
    WorkQueueJournal journal(folder.path() / "work-queue-v1.jsonl", ::getuid(), "/home/ada/.codex");
    journal.save(queue);
    return journal;
}

void MarkNeedsReview(benchmark::State& state) {
    const bench::ScratchFolder folder;
    const WorkQueueSnapshot queue = fullBacklog();
    WorkQueueStore store(plantedJournal(folder, queue));
    const Uuid middle = queue.items[backlogTasks / 2].id;
    int round = 0;
    for (auto _ : state)
        store.markNeedsReview(middle, ++round % 2 ? "Check the result" : "Check the result again");
}
BENCHMARK(MarkNeedsReview)->Unit(benchmark::kMillisecond)->Iterations(6);

void JournalSave(benchmark::State& state) {
    const bench::ScratchFolder folder;
    WorkQueueSnapshot queue = fullBacklog();
    const WorkQueueJournal journal = plantedJournal(folder, queue);
    WorkItem& middle = queue.items[backlogTasks / 2];
    middle.state = WorkState::needsReview;
    int round = 0;
    for (auto _ : state) {
        middle.reason = ++round % 2 ? "Check the result" : "Check the result again";
        journal.save(queue);
    }
}
BENCHMARK(JournalSave)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
