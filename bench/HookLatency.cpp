// How long an agent waits for the hook tool: from starting the process to its exit. Beside
// /bin/true (the cost of starting any program at all) and the hook's own no-work mode, the round
// trip through the running application for a request the engine decides at once.
#include "bench/RunningApplication.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using corvane::bench::Invocation;
using corvane::bench::RunningApplication;
using corvane::bench::runToExit;

void BM_TrueProgram(benchmark::State& state) {
    runToExit(state, Invocation("/bin/true", {}, {}));
}

// The retired Codex hook entry: the tool decides from its arguments alone and exits.
void BM_HookWithNothingToDo(benchmark::State& state) {
    runToExit(state, Invocation(CORVANE_BIN_DIR "/corvane-hook", {"--agent", "codex"}, {}));
}

// Claude Code asks to leave plan mode, a decision that stays with the user: the engine answers
// at once with no decision, and the tool prints nothing.
void BM_HookRoundTrip(benchmark::State& state) {
    const RunningApplication application;
    if (!application.listening()) {
        state.SkipWithError("corvane does not listen for hooks");
        return;
    }
    const fs::path request = application.file("request.json");
    std::ofstream(request)
        << R"({"hook_event_name":"PermissionRequest","session_id":"bench","cwd":"/work/app",)"
           R"("tool_name":"ExitPlanMode","tool_input":{"plan":"Ship it"}})";
    runToExit(state,
              Invocation(CORVANE_BIN_DIR "/corvane-hook", {"--corvane-hook-v2", "--agent", "claude"},
                         application.environment()),
              request.c_str());
}

} // namespace

BENCHMARK(BM_TrueProgram)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ReportAggregatesOnly()
    ->Repetitions(5);
BENCHMARK(BM_HookWithNothingToDo)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ReportAggregatesOnly()
    ->Repetitions(5);
BENCHMARK(BM_HookRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ReportAggregatesOnly()
    ->Repetitions(5);
