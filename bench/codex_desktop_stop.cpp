// Two reads that the Codex state reader makes of the session history when the desktop app's
// app-server is not there, each beside a baseline measured in the same run:
// - the stop check of a desktop turn on a settled rollout of almost 4 MiB, beside reading the same
//   file and parsing each of its lines with nlohmann's parser alone (goal: at most 1.5 times);
// - a history scan of 500 unchanged rollouts, all cached by an earlier scan, beside walking the
//   same tree and taking the status of each entry (goal: at most 2 times).

#include "domain/core/Clock.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "platform/SystemClock.hpp"
#include "storage/codex/CodexDesktopStop.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace corvane {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json::Json;

const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string targetTurn = "0199a1b3-0000-7000-8000-0000000000ff";
constexpr double runStart = 1757080800; // 2025-09-05T14:00:00Z
constexpr std::size_t rolloutBytes = 4 * 1024 * 1024 - 64 * 1024;
constexpr int scannedRollouts = 500;

std::string line(std::string_view type, Json payload) {
    Json record = {
        {"timestamp", "2025-09-05T14:00:00.000Z"}, {"type", type}, {"payload", std::move(payload)}};
    return json::write(record) + "\n";
}

std::string turnID(int number) {
    const std::string digits = std::to_string(number);
    return "0199a1b3-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// One turn from its start to its completion: a request, the agent's reasoning and messages, and
// token accounting.
std::string turn(const std::string& id, double at, int steps) {
    std::string content =
        line("event_msg",
             {{"type", "task_started"}, {"turn_id", id}, {"root_turn_id", id}, {"started_at", at}}) +
        line("turn_context", {{"turn_id", id}, {"root_turn_id", id}, {"cwd", "/Users/sam/src/atlas"}}) +
        line("response_item", {{"type", "message"},
                               {"role", "user"},
                               {"content", {{{"type", "input_text"}, {"text", "Go on"}}}}}) +
        line("event_msg", {{"type", "user_message"}, {"message", "Go on"}});
    const std::string thought(2000, 'r');
    for (int step = 0; step < steps; ++step) {
        content += line("response_item", {{"type", "reasoning"},
                                          {"summary", {{{"type", "summary_text"}, {"text", "Looking"}}}},
                                          {"encrypted_content", thought}});
        content += line("event_msg", {{"type", "agent_reasoning"}, {"text", "Looking at the module"}});
        content += line("response_item", {{"type", "message"},
                                          {"role", "assistant"},
                                          {"content", {{{"type", "output_text"}, {"text", thought}}}}});
        content +=
            line("event_msg", {{"type", "agent_message"}, {"message", "Step " + std::to_string(step)}});
        content += line("event_msg", {{"type", "token_count"}, {"info", {{"total_tokens", 1000 + step}}}});
    }
    return content +
           line(
               "event_msg",
               {{"type", "task_complete"}, {"turn_id", id}, {"root_turn_id", id}, {"completed_at", at + 60}});
}

// A settled desktop rollout of almost 4 MiB: earlier turns, then the target turn and token counts.
std::string settledRollout() {
    std::string content = line("session_meta", {{"id", thread},
                                                {"cwd", "/Users/sam/src/atlas"},
                                                {"originator", "Codex Desktop"},
                                                {"cli_version", "0.167.0-alpha.4.1"}});
    const std::string last = turn(targetTurn, runStart, 20) + line("event_msg", {{"type", "token_count"}});
    for (int number = 1; content.size() + last.size() < rolloutBytes - 100 * 1024; ++number)
        content += turn(turnID(number), runStart - 36000 + number * 60, 20);
    return content + last;
}

class BenchHome {
public:
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "codex-stop-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        rollout_ = root_ / "stop/sessions/2025/09/05" / ("rollout-2025-09-05T14-00-00-" + thread + ".jsonl");
        fs::create_directories(rollout_.parent_path());
        std::ofstream(rollout_, std::ios::binary) << settledRollout();
        const std::string small = line("session_meta", {{"id", thread},
                                                        {"cwd", "/Users/sam/src/atlas"},
                                                        {"originator", "Codex Desktop"},
                                                        {"cli_version", "0.167.0-alpha.4.1"}}) +
                                  turn(targetTurn, runStart, 2);
        for (int number = 0; number < scannedRollouts; ++number) {
            const fs::path day = root_ / "scan/sessions/2025/09" / std::to_string(number % 28 + 1);
            fs::create_directories(day);
            std::ofstream(day / ("rollout-2025-09-05T14-00-00-" + turnID(number) + ".jsonl"),
                          std::ios::binary)
                << small;
        }
    }
    ~BenchHome() { fs::remove_all(root_); }

    const fs::path& rollout() const { return rollout_; }
    fs::path stopHome() const { return root_ / "stop"; }
    fs::path scanHome() const { return root_ / "scan"; }

private:
    fs::path root_;
    fs::path rollout_;
};

const BenchHome& home() {
    static const BenchHome made;
    return made;
}

void desktopStopped(benchmark::State& state) {
    const CodexDesktopStop stop{.root = home().stopHome()};
    const Date now = Date::fromUnixSeconds(runStart + 3600);
    for (auto _ : state) {
        const bool stopped =
            stop.stopped(CodexConversationReference{thread}, targetTurn, "/Users/sam/src/atlas", now);
        benchmark::DoNotOptimize(stopped);
        if (!stopped)
            state.SkipWithError("the settled rollout was not taken as stopped");
    }
}
BENCHMARK(desktopStopped)->Unit(benchmark::kMillisecond);

// The baseline: the same file read and each of its lines parsed with nlohmann's parser.
void readAndParseEveryLine(benchmark::State& state) {
    const fs::path& file = home().rollout();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t objects = 0;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\n', start);
            objects += nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(end))
                           .is_object();
            start = end + 1;
        }
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(readAndParseEveryLine)->Unit(benchmark::kMillisecond);

void cachedHistoryScan(benchmark::State& state) {
    // The reader runs on this thread, as it would on a pool thread of its own.
    asio::io_context context;
    const platform::SystemClock clock;
    // No control socket and no program: the desktop client fails at once and history answers.
    CodexStateReader reader(context.get_executor(), "/nonexistent/codex", home().scanHome(), clock);
    const auto run = [&context](auto operation) {
        auto result = asio::co_spawn(context, std::move(operation), asio::use_future);
        context.restart();
        context.run();
        return result.get();
    };
    if (run(reader.scan())->threads.size() != scannedRollouts) // fills the cache
        state.SkipWithError("the scan did not list every rollout");
    for (auto _ : state) {
        const std::shared_ptr<const ContinuationScan> scanned = run(reader.scan());
        benchmark::DoNotOptimize(scanned);
    }
    run(reader.close());
}
BENCHMARK(cachedHistoryScan)->Unit(benchmark::kMillisecond);

// The baseline: the same tree walked and the status of each entry taken.
void walkAndStat(benchmark::State& state) {
    const fs::path sessions = home().scanHome() / "sessions";
    for (auto _ : state) {
        std::size_t files = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sessions)) {
            struct stat status {};
            files += ::stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(walkAndStat)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
