// What a hostile Codex daemon of the same user costs the idle application: the CPU time the
// application uses over a fixed wall time while the daemon socket of its Codex home is served by
// the stand-in daemon (tests/fakes/codex.cpp), which takes every connection and answers its
// "initialize" in one of three ways: a text message that grows by one-byte fragments as fast as
// the daemon can write them, WebSocket pings as fast as it can send them, or nothing at all.
// Each case starts an application of its own and measures from the daemon's first connection;
// the program keeps connecting again on its own schedule meanwhile, and `connections` counts the
// connections the daemon took in the window. `cpu_s` is the application's CPU time in the window
// as it passed, `cpu_s_per_60s` the same for 60 s of it. CORVANE_HOSTILE_SECONDS sets the window
// (default 60 s).
#include "bench/ProcessUsage.hpp"
#include "bench/RunningApplication.hpp"
#include "tests/app/CodexHistory.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using corvane::bench::cpuSecondsOf;
using corvane::bench::Invocation;
using corvane::bench::RunningApplication;
using corvane::bench::waitFor;

double windowSeconds() {
    const char* text = std::getenv("CORVANE_HOSTILE_SECONDS");
    const double seconds = text ? std::strtod(text, nullptr) : 0;
    return seconds > 0 ? seconds : 60;
}

// The records of the stand-in's log that name the key (a start, a connection, a listening socket).
std::size_t loggedRecords(const fs::path& log, const std::string& key) {
    std::size_t count = 0;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.contains(key) && !record.contains("received"))
            ++count;
    }
    return count;
}

bool waitForRecord(const fs::path& log, const std::string& key, std::chrono::seconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (loggedRecords(log, key) == 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The stand-in run as the daemon of the Codex home, laid out as the real daemon lays itself out:
// it listens on a socket in a folder of its own, and the home's control socket is a link to it.
// Its scenario answers every "initialize" with the step named. Stopped and reaped with the object.
class HostileDaemon {
public:
    HostileDaemon(const fs::path& folder, const fs::path& codexHome, const std::string& initializeStep)
        : log_(folder / "codex-log.jsonl") {
        fs::create_directories(folder);
        const fs::path program = folder / "codex";
        fs::copy_file(CORVANE_FAKE_CODEX, program);
        std::ofstream(folder / "codex-scenario.json")
            << nlohmann::json{{"methods", {{"initialize", {{{initializeStep, true}}}}}}}.dump();
        const fs::path socket = folder / "control.sock";
        const fs::path link = codexHome / "app-server-control" / "app-server-control.sock";
        fs::create_directories(link.parent_path());
        fs::create_symlink(socket, link);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
        pid_ = Invocation(program.string(), {"app-server", "--listen", "unix://" + socket.string()},
                          {"CODEX_HOME=" + codexHome.string()})
                   .spawn(&actions);
        posix_spawn_file_actions_destroy(&actions);
        listening_ = pid_ > 0 && waitForRecord(log_, "listening", std::chrono::seconds(30));
    }
    ~HostileDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitFor(pid_);
        }
    }
    HostileDaemon(const HostileDaemon&) = delete;
    HostileDaemon& operator=(const HostileDaemon&) = delete;

    bool listening() const { return listening_; }
    // Whether a connection came within the limit.
    bool connected(std::chrono::seconds limit) const { return waitForRecord(log_, "connection", limit); }
    std::size_t connections() const { return loggedRecords(log_, "connection"); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool listening_ = false;
};

void BM_IdleBesideHostileDaemon(benchmark::State& state, const std::string& initializeStep) {
    // A user with three finished conversations and the desktop app's Codex tool, whose Codex home
    // the hostile daemon serves; the application starts once both are in place.
    RunningApplication application({}, false);
    const fs::path home = application.file("home");
    const fs::path codexHome = home / ".codex";
    corvane::testing::writeCodexHistory(codexHome, 3);
    const fs::path tool = home / "Applications/Codex.app/Contents/Resources/codex";
    fs::create_directories(tool.parent_path());
    fs::create_directories(application.file("tool"));
    fs::copy_file(CORVANE_FAKE_CODEX, application.file("tool/codex"));
    fs::create_symlink(application.file("tool/codex"), tool);
    const HostileDaemon daemon(application.file("daemon"), codexHome, initializeStep);
    if (!daemon.listening()) {
        state.SkipWithError("the stand-in daemon does not listen");
        return;
    }
    application.start();
    if (!application.listening()) {
        state.SkipWithError("corvane does not listen for hooks");
        return;
    }
    if (!daemon.connected(std::chrono::seconds(60))) {
        state.SkipWithError("corvane does not connect to the daemon");
        return;
    }
    for (auto _ : state) {
        const std::size_t connectionsBefore = daemon.connections();
        const auto began = std::chrono::steady_clock::now();
        const double before = cpuSecondsOf(application.pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds()));
        const double after = cpuSecondsOf(application.pid());
        // The window as it passed: on a busy machine the sleep may overrun it.
        const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.counters["window_s"] = window;
        state.counters["cpu_s"] = after - before;
        state.counters["cpu_s_per_60s"] = 60 * (after - before) / window;
        state.counters["connections"] = static_cast<double>(daemon.connections() - connectionsBefore);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_IdleBesideHostileDaemon, fragmentFlood, std::string("fragmentFlood"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleBesideHostileDaemon, pingFlood, std::string("pingFlood"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleBesideHostileDaemon, silent, std::string("silent"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
