// What a write to a journal costs beside the read it makes first. A continuation append reads
// and checks the whole journal back before it adds one synchronised line; a work-queue save
// replays the journal (and runs the migration checks) before it appends the one changed item.
// Goals: an append on a 20,000-record continuation journal within 1.2 times records() of it, and
// a one-item save on a 500-item work-queue journal within 2 times one load() of it.
#include "bench/ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using namespace corvane;
namespace fs = std::filesystem;

constexpr int continuationRecords = 20000;
constexpr int queueItems = 500;
constexpr std::uint32_t owner = 501;
const std::string codexHome = "/Users/ada/.codex";

using bench::ScratchFolder;

// An action as the continuation engine records it after a confirmed send.
ContinuationAction action(int number) {
    ContinuationAction recorded{.id = platform::randomUuid(),
                                .thread = ConversationRef::fromKey(
                                    "019a6f00-0000-7000-8000-" + std::to_string(100000000000 + number % 40)),
                                .name = "Refactor the parser",
                                .message = "Please continue where you stopped before the usage limit.",
                                .failureID = "turn-failure-" + std::to_string(number),
                                .due = Date{760000000.0 + number},
                                .date = Date{760000000.0 + number},
                                .state = ContinuationState::queued,
                                .reason = "Delivered; waiting for the conversation to start a turn"};
    recorded.attemptID = platform::randomUuid();
    recorded.submittedAt = recorded.date;
    recorded.baselineTurn = "019a6f00-turn-" + std::to_string(number);
    return recorded;
}

WorkItem task(int number) {
    WorkItem item{
        .id = platform::randomUuid(),
        .title = "Task " + std::to_string(number) + ": tighten the importer's error handling",
        .instructions = std::string(400, 'i'),
        .thread = ConversationRef::fromKey("019a6f00-0000-7000-8000-0000000000a1"),
        .acceptanceCriteria = {"Every failure names its file", "No partial import is left behind",
                               "The tests cover both"},
        .checks = {WorkCheck{platform::randomUuid(), "Unit tests", WorkCheck::Kind::command},
                   WorkCheck{platform::randomUuid(), "Import a damaged file", WorkCheck::Kind::artifact}}};
    item.runs = {WorkRun{.id = platform::randomUuid(), .delivery = action(number)}};
    return item;
}

// A journal of 20,000 action records in the folder.
ContinuationJournal continuationJournal(const ScratchFolder& folder, const Clock& clock) {
    const ContinuationJournal journal(folder.path() / "continuation-v3.jsonl", owner, codexHome, clock);
    std::ofstream file(journal.path(), std::ios::binary);
    for (int number = 0; number < continuationRecords; ++number) {
        const ContinuationJournal::Record record{
            .owner = owner, .codexHome = codexHome, .action = action(number), .date = Date{0}};
        file << json::encodeText(record) << '\n';
    }
    return journal;
}

void ContinuationJournalRecords(benchmark::State& state) {
    const ScratchFolder folder;
    const testing::ManualClock clock;
    const ContinuationJournal journal = continuationJournal(folder, clock);
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.records());
}
BENCHMARK(ContinuationJournalRecords)->Unit(benchmark::kMillisecond);

void ContinuationJournalAppend(benchmark::State& state) {
    const ScratchFolder folder;
    const testing::ManualClock clock;
    const ContinuationJournal journal = continuationJournal(folder, clock);
    int number = continuationRecords;
    for (auto _ : state)
        journal.append(action(number++));
}
BENCHMARK(ContinuationJournalAppend)->Unit(benchmark::kMillisecond);

// A version-5 journal holding 500 tasks, and the queue it holds.
std::pair<WorkQueueJournal, WorkQueueSnapshot> workQueueJournal(const ScratchFolder& folder) {
    const WorkQueueJournal journal(folder.path() / "work-queue-v1.jsonl", owner, codexHome);
    WorkQueueSnapshot queue;
    for (int number = 0; number < queueItems; ++number)
        queue.items.push_back(task(number));
    journal.save(queue);
    return {journal, queue};
}

void WorkQueueJournalLoad(benchmark::State& state) {
    const ScratchFolder folder;
    const auto [journal, queue] = workQueueJournal(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.load());
}
BENCHMARK(WorkQueueJournalLoad)->Unit(benchmark::kMillisecond);

void WorkQueueJournalSaveOneChangedItem(benchmark::State& state) {
    const ScratchFolder folder;
    auto [journal, queue] = workQueueJournal(folder);
    int change = 0;
    for (auto _ : state) {
        queue.items[static_cast<std::size_t>(change % queueItems)].reason =
            "Checked " + std::to_string(change);
        ++change;
        journal.save(queue);
    }
}
BENCHMARK(WorkQueueJournalSaveOneChangedItem)->Unit(benchmark::kMillisecond);

} // namespace
