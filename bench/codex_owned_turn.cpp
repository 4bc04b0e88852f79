// A command-line run that this system owns is confirmed stopped from Codex's own session log:
// the check reads the rollout's state and then judges every record of its last 4 MiB. This
// measures the check on a rollout of almost 4 MiB (earlier turns of bulky tool calls and their
// output, then the run's own turn) beside a baseline that only reads the same tail and parses
// each of its lines: the check should take at most 1.5 times the baseline's time.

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
const std::string workspace = "/Users/sam/src/atlas";
const std::string message = "Run the checks";
constexpr double runStart = 1757080800; // 2025-09-05T14:00:00Z
constexpr std::size_t tailBytes = 4 * 1024 * 1024;

std::string line(std::string_view type, Json payload) {
    Json record = {
        {"timestamp", "2025-09-05T14:00:00.000Z"}, {"type", type}, {"payload", std::move(payload)}};
    return json::write(record) + "\n";
}

std::string turnStart(const std::string& turn, double at) {
    return line("event_msg", {{"type", "task_started"}, {"turn_id", turn}, {"started_at", at}});
}

std::string userMessage(std::string_view text) {
    return line("response_item", {{"type", "message"},
                                  {"role", "user"},
                                  {"content", {{{"type", "input_text"}, {"text", text}}}}}) +
           line("event_msg", {{"type", "user_message"}, {"message", text}});
}

std::string turnEnd(const std::string& turn, double at) {
    return line("event_msg", {{"type", "task_complete"}, {"turn_id", turn}, {"completed_at", at}});
}

// One earlier turn: a request, a series of shell calls with their output, and an answer.
std::string earlierTurn(int number) {
    const std::string turn = "0199a1b3-0000-7000-8000-" +
                             std::string(12 - std::to_string(number).size(), '0') + std::to_string(number);
    std::string content =
        turnStart(turn, runStart - 3600 + number) + userMessage("Look at part " + std::to_string(number));
    Json listing = Json::array();
    for (int n = 0; n < 60; ++n)
        listing.push_back(
            {{"path", "src/module" + std::to_string(n) + ".cpp"}, {"lines", 100 + n}, {"status", "ok"}});
    for (int call = 0; call < 20; ++call) {
        const std::string id = "call_" + std::to_string(number) + "_" + std::to_string(call);
        content +=
            line("response_item", {{"type", "function_call"},
                                   {"name", "shell"},
                                   {"arguments", json::write({{"command", {"rg", "--json", "TODO", "src"}}})},
                                   {"call_id", id}});
        content += line("response_item",
                        {{"type", "function_call_output"},
                         {"call_id", id},
                         {"output", json::write({{"files", listing}, {"metadata", {{"exit_code", 0}}}})}});
    }
    content += line(
        "response_item",
        {{"type", "reasoning"}, {"summary", Json::array()}, {"encrypted_content", std::string(2048, 'g')}});
    return content + turnEnd(turn, runStart - 3600 + number + 1);
}

// The run's own turn: a tool declaration, the message, reasoning and the answer.
std::string ownTurn() {
    const std::string turn = "0199a1b3-0000-7000-8000-ffffffffffff";
    return turnStart(turn, runStart + 1) +
           line("response_item", {{"type", "additional_tools"},
                                  {"role", "developer"},
                                  {"tools", {{{"type", "namespace"}, {"name", "mcp__docs"}}}}}) +
           userMessage(message) +
           line("response_item", {{"type", "reasoning"},
                                  {"summary", Json::array()},
                                  {"encrypted_content", std::string(4096, 'g')}}) +
           line("response_item", {{"type", "message"},
                                  {"role", "assistant"},
                                  {"phase", "final_answer"},
                                  {"content", {{{"type", "output_text"}, {"text", "All checks pass."}}}}}) +
           turnEnd(turn, runStart + 120);
}

// An owned exec rollout just under 4 MiB, so the tail is the whole file.
std::string rollout() {
    std::string content = line("session_meta", {{"id", thread},
                                                {"cwd", workspace},
                                                {"originator", "codex_exec"},
                                                {"source", "exec"},
                                                {"cli_version", "0.167.0-alpha.3.2"}});
    const std::string last = ownTurn();
    for (int number = 1;; ++number) {
        const std::string turn = earlierTurn(number);
        if (content.size() + turn.size() + last.size() > tailBytes)
            break;
        content += turn;
    }
    return content + last;
}

const bench::CodexBenchHome& home() {
    static const bench::CodexBenchHome made(thread, rollout());
    return made;
}

void ownedCLITurnStopped(benchmark::State& state) {
    const CodexSessionLogs logs(home().root()); // the home is made before the timing starts
    const Date after = Date::fromUnixSeconds(runStart);
    const Date now = Date::fromUnixSeconds(runStart + 180);
    for (auto _ : state) {
        const bool stopped = logs.ownedCLITurnStopped(thread, workspace, message, after, now);
        benchmark::DoNotOptimize(stopped);
        if (!stopped)
            state.SkipWithError("the run's stop was not confirmed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(home().file()));
}
BENCHMARK(ownedCLITurnStopped)->Unit(benchmark::kMillisecond);

// The baseline: the same tail read, and every line parsed.
void parseEveryTailLine(benchmark::State& state) {
    const fs::path& file = home().file();
    for (auto _ : state) {
        const RolloutLines lines = CodexSessionLogs::tailLines(file);
        std::size_t objects = 0;
        for (std::size_t index = 0; index < lines.size(); ++index)
            objects += json::parse(lines[index]).is_object() ? 1 : 0;
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(parseEveryTailLine)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
