// When the Codex app-server cannot answer, every continuation cycle scans the Codex home's session
// history: the recent rollouts under "sessions" and the name index "session_index.jsonl". With
// nothing changed since the scan before, a scan should cost what it lists, not what the files
// hold. This measures, in one run:
// - a scan of 20,000 unchanged recent rollouts beside one of 200 (goal: at most 3 times);
// - a scan of 200 rollouts whose unchanged index has grown to 200 MB beside one with a small index;
//   the counter "peakGrowthMB" is how much the process's peak memory grew while the first scan read
//   the whole index (it is read in bounded pieces, so far less than the index's size);
// - what the worker pays on top at each refresh of 20,000 rollouts: its own copy of the scan, to
//   which it adds the chats' accounts.

#include "bench/AwaitOnContext.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/core/Clock.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "platform/SystemClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t largeIndexBytes = 200ull * 1024 * 1024;

std::string threadID(int number) {
    const std::string digits = std::to_string(number);
    return "0199a1b2-c3d4-7e5f-8a9b-" + std::string(12 - digits.size(), '0') + digits;
}

std::string indexLine(int number) {
    return R"({"id":")" + threadID(number) + R"(","thread_name":"Chat )" + std::to_string(number) +
           R"(","updated_at":"2025-09-05T13:02:00.500Z"})" + "\n";
}

// A finished desktop conversation of one turn, as Codex writes it.
std::string rollout(const std::string& thread) {
    return R"({"timestamp":"2025-09-05T13:00:00.000Z","type":"session_meta","payload":{"id":")" + thread +
           R"(","cwd":"/Users/sam/src/atlas","originator":"Codex Desktop","cli_version":"0.167.0-alpha.4.1"}})"
           "\n"
           R"({"timestamp":"2025-09-05T13:00:01.000Z","type":"event_msg","payload":{"type":"task_started","turn_id":"0199a1b3-0000-7000-8000-000000000001","started_at":1757077201}})"
           "\n"
           R"({"timestamp":"2025-09-05T13:00:01.100Z","type":"event_msg","payload":{"type":"user_message","message":"Rename the module and its tests","images":[]}})"
           "\n"
           R"({"timestamp":"2025-09-05T13:02:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":"Renamed the module."}]}})"
           "\n"
           R"({"timestamp":"2025-09-05T13:02:00.500Z","type":"event_msg","payload":{"type":"task_complete","turn_id":"0199a1b3-0000-7000-8000-000000000001","completed_at":1757077320.5,"last_agent_message":"Renamed the module.","error":null}})"
           "\n";
}

// A Codex home of recent rollouts, filed by day as Codex files them, and its index, with a reader
// whose desktop client cannot start (so that the history answers), whose cache a first scan has
// filled, and whose watch a second scan has found watching every folder.
class History {
public:
    History(int rollouts, std::size_t indexBytes) {
        for (int number = 0; number < rollouts; ++number) {
            const fs::path day = folder_.path() / "sessions/2025/09" / std::to_string(number % 28 + 1);
            if (number < 28)
                fs::create_directories(day);
            std::ofstream(day / ("rollout-2025-09-05T13-00-00-" + threadID(number) + ".jsonl"),
                          std::ios::binary)
                << rollout(threadID(number));
        }
        std::ofstream index(folder_.path() / "session_index.jsonl", std::ios::binary);
        std::string lines;
        for (int number = 0; number < rollouts; ++number)
            lines += indexLine(number);
        // The names once, then again (Codex appends a line at every rename) up to the size asked.
        std::size_t written = 0;
        do {
            index << lines;
            written += lines.size();
        } while (written < indexBytes);
        index.close();
        const long peakBefore = peakKilobytes();
        reader_ = std::make_unique<CodexStateReader>(io_.get_executor(), "/nonexistent/codex", folder_.path(),
                                                     clock_);
        listed_ = scan()->threads.size();
        peakGrowth_ = static_cast<double>(peakKilobytes() - peakBefore) / 1024;
        scan();
    }

    std::shared_ptr<const ContinuationScan> scan() { return bench::await(io_, reader_->scan()); }
    std::size_t listed() const { return listed_; }
    // How much the process's peak memory grew during the first scan, in MiB.
    double peakGrowth() const { return peakGrowth_; }

private:
    bench::ScratchFolder folder_;
    platform::SystemClock clock_;
    boost::asio::io_context io_;
    std::unique_ptr<CodexStateReader> reader_;
    std::size_t listed_ = 0;
    double peakGrowth_ = 0;

    static long peakKilobytes() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

// Made once, before any timing, and kept for the run.
History& history(int rollouts, std::size_t indexBytes) {
    static std::map<std::pair<int, std::size_t>, std::unique_ptr<History>> made;
    auto& entry = made[{rollouts, indexBytes}];
    if (!entry)
        entry = std::make_unique<History>(rollouts, indexBytes);
    return *entry;
}

void unchangedScan(benchmark::State& state, int rollouts, std::size_t indexBytes) {
    History& home = history(rollouts, indexBytes);
    if (home.listed() != static_cast<std::size_t>(rollouts))
        state.SkipWithError("the first scan did not list every rollout");
    for (auto _ : state) {
        const std::shared_ptr<const ContinuationScan> scanned = home.scan();
        benchmark::DoNotOptimize(scanned);
        if (scanned->threads.size() != static_cast<std::size_t>(rollouts) || !scanned->threads.front().name)
            state.SkipWithError("the scan did not list every named rollout");
    }
    state.counters["peakGrowthMB"] = home.peakGrowth();
}

// The scan and the copy that the worker's profile reader makes of it.
void copiedScan(benchmark::State& state, int rollouts) {
    History& home = history(rollouts, 0);
    for (auto _ : state) {
        const ContinuationScan copy = *home.scan();
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK_CAPTURE(unchangedScan, rollouts200, 200, 0)->Unit(benchmark::kMillisecond);
// The large index before the many rollouts, while the process's peak memory is still small.
BENCHMARK_CAPTURE(unchangedScan, rollouts200Index200MB, 200, largeIndexBytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unchangedScan, rollouts20000, 20000, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copiedScan, rollouts20000, 20000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
