// A native run's state is read from its tool's JSON event stream on every observation. This
// measures, over a 4 MiB Claude Code stream:
// - NativeCLIStream::parse beside a baseline that splits the same bytes into lines and parses
//   each with nlohmann's parser (goal: within 1.3 times the baseline);
// - the incremental fold of 64 KiB appended to the run's output beside reading and parsing the
//   whole output again (goal: at most 1/20 of it).

#include "bench/ScratchFolder.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/work/NativeCLIStream.hpp"
#include "engine/native/NativeRunFiles.hpp"
#include "engine/native/NativeRunOutput.hpp"
#include "platform/RandomIdSource.hpp"

#include <benchmark/benchmark.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane {
namespace {

using Json = nlohmann::json;

const std::string session = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Assistant and tool-result events of at least `size` bytes in all.
std::string events(std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        bytes += Json{{"type", "assistant"},
                      {"session_id", session},
                      {"message",
                       {{"role", "assistant"},
                        {"content", {{{"type", "text"}, {"text", std::string(300, 'w')}}}}}}}
                     .dump() +
                 "\n";
        bytes += Json{{"type", "user"},
                      {"session_id", session},
                      {"message",
                       {{"role", "user"},
                        {"content", {{{"type", "tool_result"}, {"content", std::string(1200, 'r')}}}}}}}
                     .dump() +
                 "\n";
    }
    return bytes;
}

// A 4 MiB stream (a little under the limit), ending with its result.
const std::string& stream() {
    static const std::string bytes = [] {
        std::string made =
            Json{{"type", "system"}, {"subtype", "init"}, {"session_id", session}}.dump() + "\n";
        made += events(NativeCLIStream::maximumBytes - 8 * 1024 - made.size());
        made += Json{{"type", "result"},
                     {"subtype", "success"},
                     {"is_error", false},
                     {"result", "Done"},
                     {"session_id", session}}
                    .dump() +
                "\n";
        return made;
    }();
    return bytes;
}

void parseStream(benchmark::State& state) {
    const std::string& bytes = stream();
    for (auto _ : state) {
        const NativeCLIStream parsed = NativeCLIStream::parse(bytes, AgentProduct::claudeCode, session);
        benchmark::DoNotOptimize(parsed);
        if (parsed.finalText != "Done")
            state.SkipWithError("the result was not read");
    }
}
BENCHMARK(parseStream)->Unit(benchmark::kMillisecond);

// The baseline: the same bytes split into lines, each parsed with nlohmann's parser.
void parseEveryLine(benchmark::State& state) {
    const std::string& bytes = stream();
    for (auto _ : state) {
        std::size_t objects = 0;
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            objects += Json::parse(line.begin(), line.end()).is_object() ? 1 : 0;
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(parseEveryLine)->Unit(benchmark::kMillisecond);

// A run's output file of 4 MiB.
struct BenchOutput {
    BenchOutput() { std::ofstream(file, std::ios::binary) << stream(); }
    bench::ScratchFolder scratch;
    std::filesystem::path file = scratch.path() / "stdout.jsonl";
};

// The fold of 64 KiB appended to the output since the last read.
void foldAppended(benchmark::State& state) {
    const BenchOutput output;
    NativeRunOutput runs(AgentProduct::claudeCode);
    const Uuid runID = platform::randomUuid();
    const NativeSessionReference reference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                           platform::randomUuid(), platform::randomUuid()};
    (void)runs.read(reference, runID, output.file, session);
    const std::string appended = events(64 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(output.file, std::ios::binary | std::ios::app) << appended;
        state.ResumeTiming();
        const NativeCLIStream folded = runs.read(reference, runID, output.file, session);
        benchmark::DoNotOptimize(folded);
    }
}
BENCHMARK(foldAppended)->Unit(benchmark::kMillisecond);

// Reading the whole 4 MiB output and parsing it again, as each read did before.
void readAndParseWhole(benchmark::State& state) {
    const BenchOutput output;
    for (auto _ : state) {
        const std::string bytes = NativeRunFiles::readOwned(output.file, NativeCLIStream::maximumBytes);
        const NativeCLIStream parsed = NativeCLIStream::parse(bytes, AgentProduct::claudeCode, session);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(readAndParseWhole)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
