// What the application costs while nobody uses it: the wake-ups of all its threads (their
// voluntary and involuntary context switches) and its CPU time, per second, once with the
// dashboard closed (a login-item launch) and once open, beside a program that only sleeps on a
// 5-second timer, all measured over the same window in one run. Goals: closed at most 3 wake-ups
// a second and 0.1 % of a core, open at most 0.3 % of a core. CORVANE_IDLE_SECONDS sets the
// window (default 20 s); the programs first settle for 5 s after the application listens.
#include "bench/ProcessUsage.hpp"
#include "bench/RunningApplication.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using corvane::bench::ProcessUsage;
using corvane::bench::RunningApplication;
using corvane::bench::usageOf;
using corvane::bench::waitFor;

// The program the application is compared with: it only sleeps on a 5-second timer.
class Sleeper {
public:
    Sleeper()
        : pid_(::fork()) {
        if (pid_ == 0) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(5));
        }
    }
    ~Sleeper() {
        ::kill(pid_, SIGKILL);
        waitFor(pid_);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

double windowSeconds() {
    const char* text = std::getenv("CORVANE_IDLE_SECONDS");
    const double seconds = text ? std::strtod(text, nullptr) : 0;
    return seconds > 0 ? seconds : 20;
}

void BM_IdleApplication(benchmark::State& state) {
    const Sleeper sleeper;
    const RunningApplication closed({"--login-item"});
    const RunningApplication open;
    if (!closed.listening() || !open.listening()) {
        state.SkipWithError("corvane does not listen for hooks");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double window = windowSeconds();
    for (auto _ : state) {
        const ProcessUsage before[] = {usageOf(sleeper.pid()), usageOf(closed.pid()), usageOf(open.pid())};
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const ProcessUsage after[] = {usageOf(sleeper.pid()), usageOf(closed.pid()), usageOf(open.pid())};
        const char* names[] = {"sleeper", "closed", "open"};
        for (int index = 0; index < 3; ++index) {
            const std::string name = names[index];
            state.counters[name + "_wakeups_per_s"] = (after[index].wakeups - before[index].wakeups) / window;
            state.counters[name + "_cpu_percent"] =
                100 * (after[index].cpuSeconds - before[index].cpuSeconds) / window;
        }
    }
    const double sleeperWakeups = state.counters["sleeper_wakeups_per_s"];
    if (sleeperWakeups > 0) {
        state.counters["closed_wakeups_vs_sleeper"] = state.counters["closed_wakeups_per_s"] / sleeperWakeups;
        state.counters["open_wakeups_vs_sleeper"] = state.counters["open_wakeups_per_s"] / sleeperWakeups;
    }
}

} // namespace

BENCHMARK(BM_IdleApplication)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
