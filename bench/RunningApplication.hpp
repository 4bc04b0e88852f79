#pragma once

// What the hook benchmarks share: starting a program and waiting for it once per iteration, and
// the application running for a user of the benchmark's own.

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::bench {

namespace fs = std::filesystem;

// A program's command line and environment as posix_spawn takes them.
class Invocation {
public:
    Invocation(const std::string& program, std::vector<std::string> arguments,
               std::vector<std::string> environment)
        : texts_(std::move(arguments))
        , environment_(std::move(environment)) {
        texts_.insert(texts_.begin(), program);
        for (std::string& text : texts_)
            argv_.push_back(text.data());
        argv_.push_back(nullptr);
        for (std::string& text : environment_)
            envp_.push_back(text.data());
        envp_.push_back(nullptr);
    }

    pid_t spawn(const posix_spawn_file_actions_t* actions) const {
        pid_t child = 0;
        if (posix_spawn(&child, argv_[0], actions, nullptr, argv_.data(), envp_.data()) != 0)
            return -1;
        return child;
    }

private:
    std::vector<std::string> texts_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

inline int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Starts the program, its standard input from `input` (or /dev/null) and its output to /dev/null,
// and waits for it, once per iteration.
inline void runToExit(benchmark::State& state, const Invocation& invocation,
                      const char* input = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);

    for (auto _ : state) {
        const pid_t child = invocation.spawn(&actions);
        if (child < 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        const int status = waitFor(child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not exit with status 0");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// A user of the benchmark's own, with the application running for her: a temporary home and XDG
// folders, no display. The application starts with the given arguments, once the folders exist
// (so a benchmark may prepare files in them first when it starts the application itself), and is
// ended with SIGTERM when the benchmark is done. Each instance has a folder of its own, so several
// may run at once.
class RunningApplication {
public:
    explicit RunningApplication(std::vector<std::string> arguments = {}, bool startNow = true)
        : arguments_(std::move(arguments)) {
        std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        folder_ = pattern;
        fs::create_directories(folder_ / "home");
        environment_ = {"HOME=" + (folder_ / "home").string(), "XDG_DATA_HOME=" + (folder_ / "data").string(),
                        "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                        "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(), "PATH=/usr/bin:/bin"};
        if (startNow)
            start();
    }
    ~RunningApplication() {
        stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    // Writes the preferences the application starts with ("settings.v2", JSON text).
    void writeSettings(const std::string& settingsJSON) const {
        fs::create_directories(folder_ / "config" / "Corvane");
        std::ofstream(folder_ / "config" / "Corvane" / "defaults.json")
            << "{\"settings.v2\":\"" << escaped(settingsJSON) << "\"}";
    }

    // Starts the application and waits up to 10 s for its hook socket.
    void start() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
        pid_ = Invocation(CORVANE_BIN_DIR "/corvane", arguments_, environment_).spawn(&actions);
        posix_spawn_file_actions_destroy(&actions);
        const fs::path socket = file("data/Corvane/run/hook-v2.sock");
        for (int attempt = 0; attempt < 400 && pid_ > 0 && !fs::exists(socket); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        listening_ = fs::exists(socket);
    }
    // Ends the application, as a quit does, and waits for it.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitFor(pid_);
        }
        pid_ = -1;
        listening_ = false;
    }

    bool listening() const { return listening_; }
    pid_t pid() const { return pid_; }
    const std::vector<std::string>& environment() const { return environment_; }
    fs::path file(const std::string& name) const { return folder_ / name; }

private:
    // The text as the inside of a JSON string: quotes and backslashes escaped.
    static std::string escaped(const std::string& text) {
        std::string inside;
        for (const char c : text) {
            if (c == '"' || c == '\\')
                inside += '\\';
            inside += c;
        }
        return inside;
    }

    std::vector<std::string> arguments_;
    fs::path folder_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    bool listening_ = false;
};

} // namespace corvane::bench
