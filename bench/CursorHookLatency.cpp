// How long Cursor waits for the hook tool on a "stop" event, from starting the process to its
// exit, through the running application's Cursor runtime; beside it, in the same run, a Claude
// Code request the engine decides at once. Goal: the Cursor hook within 1.5 times the latter.
#include "bench/RunningApplication.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using corvane::bench::Invocation;
using corvane::bench::RunningApplication;
using corvane::bench::runToExit;

// Starts the hook tool with the arguments once per iteration, the request file as its input.
void hookRoundTrip(benchmark::State& state, const std::vector<std::string>& arguments,
                   const std::string& request) {
    const RunningApplication application;
    if (!application.listening()) {
        state.SkipWithError("corvane does not listen for hooks");
        return;
    }
    const fs::path input = application.file("request.json");
    std::ofstream(input) << request;
    runToExit(state, Invocation(CORVANE_BIN_DIR "/corvane-hook", arguments, application.environment()),
              input.c_str());
}

// A command-line chat of Cursor's agent stops: the runtime records what it can and answers.
void BM_CursorStopHook(benchmark::State& state) {
    hookRoundTrip(state, {"--cursor-hook-v1"},
                  R"({"hook_event_name":"stop","conversation_id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff",)"
                  R"("generation_id":"gen-1","status":"completed","user_email":"alice@example.com",)"
                  R"("workspace_roots":["/work/app"]})");
}

// Claude Code asks to leave plan mode, a decision that stays with the user: the engine answers at
// once with no decision.
void BM_ClaudeCodeHook(benchmark::State& state) {
    hookRoundTrip(state, {"--corvane-hook-v2", "--agent", "claude"},
                  R"({"hook_event_name":"PermissionRequest","session_id":"bench","cwd":"/work/app",)"
                  R"("tool_name":"ExitPlanMode","tool_input":{"plan":"Ship it"}})");
}

} // namespace

BENCHMARK(BM_CursorStopHook)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ClaudeCodeHook)->Unit(benchmark::kMicrosecond)->UseRealTime();
