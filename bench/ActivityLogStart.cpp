// What a start costs with large files left from earlier runs: the approval coordinator's first
// read of the activity log (the newest 200 entries) and its rotation, and the continuation
// store's first read of its journal, and the continuation store's whole start from that journal
// with the two snapshots the interface holds at a poll (the one it shows and the one arriving).
// "wholeFile" cases read the log whole, as the start did before it read only the tail; "tail"
// cases are the start as it is now. Each case runs in a child process of its own, so that
// `peak_MB` is that case's own peak resident memory.

#include "ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/json/Codec.hpp"
#include "engine/continuation/ContinuationStore.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/ActivityLog.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "storage/paths/AppPaths.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::bench {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;
constexpr std::size_t recentLimit = 200;

struct SystemNow final : Clock {
    Date now() const override { return Date::fromUnixSeconds(1.7e9); }
    double uptime() const override { return 0; }
    double continuous() const override { return 0; }
};

ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

ActivityEntry entry(std::string summary) {
    return ActivityEntry{platform::randomUuid(), Date{7e8},           Agent::claudeCode,
                         Channel::hook,          "Terminal · proj",   std::move(summary),
                         PromptFamily::command,  outcome::Approved{}, 2};
}

// A log of about `bytes` bytes of entries with summaries of `summaryBytes`, made once.
std::filesystem::path activityLog(std::size_t bytes, std::size_t summaryBytes) {
    static std::map<std::pair<std::size_t, std::size_t>, std::filesystem::path> made;
    auto& path = made[{bytes, summaryBytes}];
    if (!path.empty())
        return path;
    path = scratch().path() / ("activity-" + std::to_string(summaryBytes) + ".jsonl");
    std::string block;
    while (block.size() < 4 * mebibyte)
        block +=
            json::encodeText(entry(std::string(summaryBytes, 's')), {}, {json::DateForm::iso8601}) + '\n';
    std::ofstream file(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size())
        file << block;
    return path;
}

std::filesystem::path journal(std::size_t actions, std::size_t messageBytes) {
    static std::filesystem::path path;
    if (!path.empty())
        return path;
    path = scratch().path() / "continuation-v3.jsonl";
    const SystemNow clock;
    const ContinuationJournal writer(path, ::getuid(), "/home/user/.codex", clock);
    // A journal an earlier run made: its import done (there were no older logs), then the actions.
    const std::filesystem::path noLegacyLogs = scratch().path() / "no-legacy-logs";
    writer.migrate(AppPaths(noLegacyLogs), ContinuationConfiguration{.codexHome = "/home/user/.codex"});
    const Date now = clock.now();
    for (std::size_t n = 0; n < actions; ++n) {
        writer.append(ContinuationAction{
            .id = platform::randomUuid(),
            .thread = ConversationRef::fromKey("0199a1b2-c3d4-7e5f-8a9b-" + std::to_string(100000000000 + n)),
            .name = "Chat " + std::to_string(n),
            .message = std::string(messageBytes, 'm'),
            .failureID = std::nullopt,
            .due = now.advanced(86400 + static_cast<double>(n)),
            .date = now,
            .state = ContinuationState::pending,
            .reason = "Scheduled"});
    }
    return path;
}

// Runs `work` in a child; sets the iteration's time to the child's run and reports its peak.
void inChild(benchmark::State& state, const std::function<void()>& work) {
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            work();
            ::_exit(0);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the child failed");
    }
}

// The start before: every entry decoded to keep the newest 200, and a rotation that decodes
// them all again and re-encodes what it keeps.
void wholeFileStart(const std::filesystem::path& path) {
    const ActivityLog log(path, 10000, 5000);
    auto entries = log.all();
    if (entries.size() > recentLimit)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(recentLimit));
    benchmark::DoNotOptimize(entries);
    auto all = log.all();
    benchmark::DoNotOptimize(all);
}

// The start now, on a copy so that each run starts from the same unrotated log.
void tailStart(const std::filesystem::path& path) {
    const std::filesystem::path copy = path.string() + ".copy";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    const ActivityLog log(copy, 10000, 5000, {.maximum = 32 * mebibyte, .kept = 16 * mebibyte});
    benchmark::DoNotOptimize(log.load(recentLimit));
    log.rotateIfNeeded();
}

void BM_ActivityLogStart_Small_WholeFile(benchmark::State& state) {
    const auto path = activityLog(500 * mebibyte, 60);
    inChild(state, [&] { wholeFileStart(path); });
}
void BM_ActivityLogStart_Small_Tail(benchmark::State& state) {
    const auto path = activityLog(500 * mebibyte, 60);
    inChild(state, [&] { tailStart(path); });
}
void BM_ActivityLogStart_Large_WholeFile(benchmark::State& state) {
    const auto path = activityLog(500 * mebibyte, 58 * 1024);
    inChild(state, [&] { wholeFileStart(path); });
}
void BM_ActivityLogStart_Large_Tail(benchmark::State& state) {
    const auto path = activityLog(500 * mebibyte, 58 * 1024);
    inChild(state, [&] { tailStart(path); });
}
void BM_ContinuationJournalStart(benchmark::State& state) {
    const auto path = journal(800, 100 * 1024);
    inChild(state, [&] {
        const SystemNow clock;
        const ContinuationJournal reader(path, ::getuid(), "/home/user/.codex", clock);
        benchmark::DoNotOptimize(reader.contents());
    });
}

void BM_ContinuationStoreStart(benchmark::State& state) {
    const auto path = journal(800, 100 * 1024);
    inChild(state, [&] {
        // A support folder and a journal copy of its own, so that whatever the store's start
        // writes leaves the shared journal as it was.
        const std::filesystem::path support = scratch().path() / "support";
        std::filesystem::create_directories(support);
        const std::filesystem::path copy = support / "continuation-v3.jsonl";
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        const auto clock = std::make_shared<const SystemNow>();
        const ContinuationStore store(ContinuationJournal(copy, ::getuid(), "/home/user/.codex", *clock),
                                      AppPaths(support),
                                      ContinuationConfiguration{.codexHome = "/home/user/.codex"}, clock);
        const WorkerSnapshot shown = store.published();
        const WorkerSnapshot arriving = store.published();
        benchmark::DoNotOptimize(shown);
        benchmark::DoNotOptimize(arriving);
    });
}

BENCHMARK(BM_ActivityLogStart_Small_WholeFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityLogStart_Small_Tail)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityLogStart_Large_WholeFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityLogStart_Large_Tail)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuationJournalStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinuationStoreStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane::bench
