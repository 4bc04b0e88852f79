// The Cursor backend observes every managed run on its 5-second refresh, reading the run's whole
// JSON event stream. This measures that observation over a 4 MiB stream of assistant and tool
// events beside a baseline that splits the same bytes into lines and parses each as JSON: the
// observation should take at most 1.5 times the baseline's time.

#include "bench/ScratchFolder.hpp"
#include "domain/core/Clock.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/SystemClock.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// This id ties the stream to the run: it is the session_id of each event and the conversation id
// of the run's identity. It is already in lower case, so the lower-casing in
// AgentTargetIdentity::make leaves the two equal.
const std::string chat = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";

std::string stream() {
    std::string bytes = Json{{"type", "system"}, {"session_id", chat}}.dump() + "\n";
    // The size is tested before each pair of events, so the stream ends a little past 4 MiB. A
    // pair carries at least 1,500 bytes of filler, which keeps the count below 2,800 pairs.
    for (int event = 0; bytes.size() < 4 * 1024 * 1024; ++event) {
        bytes += Json{{"type", "assistant"},
                      {"session_id", chat},
                      {"request_id", "req-" + std::to_string(event)},
                      {"message",
                       {{"role", "assistant"},
                        {"content", {{{"type", "text"}, {"text", std::string(300, 'w')}}}}}}}
                     .dump() +
                 "\n";
        bytes += Json{{"type", "tool_call"},
                      {"subtype", "completed"},
                      {"session_id", chat},
                      {"tool_call",
                       {{"readToolCall",
                         {{"args", {{"path", "src/main.cpp"}}}, {"result", std::string(1200, 'r')}}}}}}
                     .dump() +
                 "\n";
    }
    bytes +=
        Json{{"type", "result"}, {"subtype", "success"}, {"session_id", chat}, {"result", "Done"}}.dump() +
        "\n";
    return bytes;
}

struct BenchRun {
    BenchRun() {
        const Uuid runID = platform::randomUuid();
        const auto canonical = [](std::string_view path) { return platform::canonicalPath(path); };
        run = {.runID = runID,
               .identity = AgentTargetIdentity::make(
                   AgentProvider::cursor, AgentExecutionSurface::cli, "team:1:user:a", chat, ::getuid(),
                   scratch.path().string(), (scratch.path() / ".cursor").string(), "/usr/bin/true",
                   canonical),
               .message = "Do the work",
               .preparedAt = clock.now(),
               .executionObservedAt = clock.now()};
        // The folder has to exist before the stream is written: an ofstream creates no folders,
        // and a failed open throws nothing here, so the file would simply be absent.
        fs::create_directories(runs.directory(runID));
        runs.write(run);
        bytes = stream();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a benchmark reads it.
        std::ofstream(runs.directory(runID) / "stdout.jsonl", std::ios::binary) << bytes;
    }

    // Members are initialised in this order, and runs takes both the scratch path and the clock,
    // so these two must stay above it.
    bench::ScratchFolder scratch;
    platform::SystemClock clock;
    CursorManagedRuns runs{scratch.path() / "runs", clock};
    CursorManagedRun run;
    std::string bytes;
};

// Built on the first call and then shared by both benchmarks, which call it before their loops, so
// writing the files is not timed.
const BenchRun& made() {
    static const BenchRun run;
    return run;
}

void observe(benchmark::State& state) {
    const BenchRun& bench = made();
    for (auto _ : state) {
        const CodexWorkState observed = bench.runs.observe(bench.run, bench.clock.now());
        benchmark::DoNotOptimize(observed);
        // Only the stream's last line holds this text, so an observation that missed the result is
        // reported as an error instead of passing as a fast time.
        if (observed.finalResponse != "Done")
            state.SkipWithError("the run's result was not read");
    }
}
BENCHMARK(observe)->Unit(benchmark::kMillisecond);

// The baseline: the same bytes split into lines, each parsed as JSON.
void parseEveryLine(benchmark::State& state) {
    const std::string& bytes = made().bytes;
    for (auto _ : state) {
        std::size_t objects = 0;
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            objects += corvane::json::parse(rest.substr(0, end)).is_object() ? 1 : 0;
            // For "{}\n{}", end is 2 and three bytes go; the second line has no newline, so all
            // the rest goes. Without that case npos + 1 would wrap to 0 and the loop would never
            // end.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(parseEveryLine)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
