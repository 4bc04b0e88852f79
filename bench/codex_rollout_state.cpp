// When the Codex app-server cannot be used, the Codex state reader reads each recent rollout's
// state from its session log, and the usage-limit monitor reads every changed rollout for a
// usage-limit stop. Both read the last 4 MiB of a file that grows with every tool call. This
// measures both readers over a rollout whose last 4 MiB are mostly bulky tool-call records that
// carry none of the readers' markers, beside a baseline that parses every line of the same tail
// as JSON: the readers should take at most a fifth of the baseline's time.

#include "bench/CodexBenchHome.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using json::Json;

const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

std::string line(std::string_view timestamp, std::string_view type, Json payload) {
    Json record = {{"timestamp", timestamp}, {"type", type}, {"payload", std::move(payload)}};
    return json::write(record) + "\n";
}

// A desktop rollout of 6 MiB: a session record, a turn of tool calls and their output, and the
// turn's stop at a usage limit after a quota snapshot.
std::string rollout() {
    std::string content =
        line("2025-09-05T13:00:00.000Z", "session_meta",
             {{"id", thread}, {"cwd", "/Users/sam/src/atlas"}, {"originator", "Codex Desktop"}}) +
        line("2025-09-05T13:00:01.000Z", "event_msg",
             {{"type", "task_started"},
              {"turn_id", "0199a1b3-0000-7000-8000-000000000001"},
              {"started_at", 1757077201}}) +
        line("2025-09-05T13:00:01.100Z", "event_msg",
             {{"type", "user_message"}, {"message", "Run the test suite"}});
    Json listing = Json::array();
    for (int n = 0; n < 60; ++n)
        listing.push_back(
            {{"path", "src/module" + std::to_string(n) + ".cpp"}, {"lines", 100 + n}, {"status", "ok"}});
    for (int call = 0; content.size() < 6 * 1024 * 1024; ++call) {
        const std::string id = "call_" + std::to_string(call);
        content += line("2025-09-05T13:10:00.000Z", "response_item",
                        {{"type", "function_call"},
                         {"name", "shell"},
                         {"arguments",
                          json::write({{"command", {"rg", "--json", "TODO", "src"}}, {"timeout_ms", 10000}})},
                         {"call_id", id}});
        content +=
            line("2025-09-05T13:10:01.000Z", "response_item",
                 {{"type", "function_call_output"},
                  {"call_id", id},
                  {"output", json::write({{"files", listing},
                                          {"metadata", {{"exit_code", 0}, {"duration_seconds", 0.4}}}})}});
    }
    content += line(
        "2025-09-05T13:59:30.000Z", "event_msg",
        {{"type", "token_count"},
         {"rate_limits",
          {{"limit_id", "codex"},
           {"primary", {{"used_percent", 100}, {"window_minutes", 300}, {"resets_at", 1757091600}}},
           {"secondary", {{"used_percent", 40}, {"window_minutes", 10080}, {"resets_at", 1757600000}}}}}});
    content += line("2025-09-05T14:00:00.000Z", "event_msg",
                    {{"type", "task_complete"},
                     {"turn_id", "0199a1b3-0000-7000-8000-000000000001"},
                     {"error",
                      {{"codex_error_info", "usage_limit_exceeded"},
                       {"message", "You've hit your usage limit, try again at Sep 5th, 2025 3:04 PM."}}}});
    return content;
}

const bench::CodexBenchHome& home() {
    static const bench::CodexBenchHome made(thread, rollout());
    return made;
}

void rolloutState(benchmark::State& state) {
    const fs::path& file = home().file(); // made before the timing starts
    for (auto _ : state) {
        const CodexThreadState read = CodexSessionLogs::state(file);
        benchmark::DoNotOptimize(read);
        if (read.phase != "failed" || !read.resetsAt)
            state.SkipWithError("the rollout's stop was not read");
    }
}
BENCHMARK(rolloutState)->Unit(benchmark::kMillisecond);

void usageLimitHit(benchmark::State& state) {
    const fs::path& file = home().file();
    const text::TimeZone utc{"UTC"};
    for (auto _ : state) {
        const auto hit = CodexSessionLogs::usageLimitHit(file, utc);
        benchmark::DoNotOptimize(hit);
        if (!hit)
            state.SkipWithError("the rollout's stop was not read");
    }
}
BENCHMARK(usageLimitHit)->Unit(benchmark::kMillisecond);

// The baseline: the same tail, every line parsed.
void parseEveryTailLine(benchmark::State& state) {
    const fs::path& file = home().file();
    for (auto _ : state) {
        const RolloutLines lines = CodexSessionLogs::tailLines(file);
        std::size_t objects = 0;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            try {
                objects += json::parse(lines[index]).is_object() ? 1 : 0;
            } catch (const std::exception&) {
                // The cut first line.
            }
        }
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(parseEveryTailLine)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
