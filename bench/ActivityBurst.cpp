// A burst of prompts as agents make it, with the dashboard open as at a first start: 200 Claude
// Code hook requests, 16 at a time, each answered at once (automation is paused). Reported in
// one run: the time to answer all 200, the time from the first request until the 200th record is
// on disk in "activity.jsonl", their ratio (goal: at most 1.2), and the CPU time the interface
// thread spent per finished prompt (goal: at most 1 ms).
#include "bench/RunningApplication.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::bench::Invocation;
using corvane::bench::RunningApplication;
using Clock = std::chrono::steady_clock;

constexpr int prompts = 200;
constexpr int atOnce = 16;

// The thread's CPU time so far, from the scheduler's statistics (nanoseconds on the CPU).
std::chrono::nanoseconds cpuTime(pid_t process, pid_t thread) {
    std::ifstream stats("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) +
                        "/schedstat");
    long long nanoseconds = 0;
    stats >> nanoseconds;
    return std::chrono::nanoseconds(nanoseconds);
}

std::size_t linesIn(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>(), '\n'));
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_ActivityBurst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RunningApplication application({}, false);
        application.writeSettings(R"({"automationPaused":true})");
        application.start();
        if (!application.listening()) {
            state.SkipWithError("corvane does not listen for hooks");
            return;
        }
        std::vector<fs::path> requests;
        for (int number = 0; number < prompts; ++number) {
            requests.push_back(application.file("request-" + std::to_string(number) + ".json"));
            std::ofstream(requests.back())
                << R"({"hook_event_name":"PermissionRequest","session_id":"bench-)" << number % atOnce
                << R"(","cwd":"/work/app","tool_name":"Bash","tool_input":{"command":"echo )" << number
                << R"("}})";
        }
        const fs::path log = application.file("data") / "Corvane" / "activity.jsonl";
        const Invocation hook(CORVANE_BIN_DIR "/corvane-hook", {"--corvane-hook-v2", "--agent", "claude"},
                              application.environment());
        // The dashboard builds itself at the start; the burst comes once the interface thread has
        // settled: less than 10 ms of CPU in half a second.
        for (auto settling = Clock::now(); Clock::now() - settling < 60s;) {
            const auto before = cpuTime(application.pid(), application.pid());
            std::this_thread::sleep_for(500ms);
            if (cpuTime(application.pid(), application.pid()) - before < 10ms)
                break;
        }
        state.ResumeTiming();

        const auto interfaceBefore = cpuTime(application.pid(), application.pid());
        const auto start = Clock::now();
        int started = 0;
        int running = 0;
        while (started < prompts || running > 0) {
            while (started < prompts && running < atOnce) {
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, requests[started].c_str(), O_RDONLY,
                                                 0);
                for (const int stream : {STDOUT_FILENO, STDERR_FILENO})
                    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
                const pid_t child = hook.spawn(&actions);
                posix_spawn_file_actions_destroy(&actions);
                if (child < 0) {
                    state.SkipWithError("cannot start the hook tool");
                    return;
                }
                ++started;
                ++running;
            }
            int status = 0;
            pid_t ended = -1;
            while ((ended = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
            }
            if (ended == application.pid() || ended < 0) {
                state.SkipWithError("the application ended during the burst");
                return;
            }
            --running;
        }
        const auto answered = Clock::now();
        while (linesIn(log) < prompts && Clock::now() - start < 120s)
            std::this_thread::sleep_for(1ms);
        const auto logged = Clock::now();
        // What the interface does after the last record (a refresh it put off) belongs to the
        // burst too.
        std::this_thread::sleep_for(500ms);
        const auto interfaceTime = cpuTime(application.pid(), application.pid()) - interfaceBefore;

        state.counters["answered_ms"] = milliseconds(answered - start);
        state.counters["logged_ms"] = milliseconds(logged - start);
        state.counters["logged_per_answered"] = milliseconds(logged - start) / milliseconds(answered - start);
        state.counters["interface_ms_per_prompt"] = milliseconds(interfaceTime) / prompts;
        state.counters["records"] = static_cast<double>(linesIn(log));
    }
}

} // namespace

BENCHMARK(BM_ActivityBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
