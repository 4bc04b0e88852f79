// How long an agent waits for the hook tool when there is nothing to do: from starting the
// process to its exit, beside /bin/true, the cost of starting any program at all.
#include <benchmark/benchmark.h>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts the program with the arguments, its standard streams on /dev/null, and waits for it.
void runToExit(benchmark::State& state, const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char* const environment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);

    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment) != 0) {
            state.SkipWithError(("cannot start " + program).c_str());
            break;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError((program + " did not exit with status 0").c_str());
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_TrueProgram(benchmark::State& state) {
    runToExit(state, "/bin/true", {});
}

// The retired Codex hook entry: the tool decides from its arguments alone and exits.
void BM_HookWithNothingToDo(benchmark::State& state) {
    runToExit(state, CORVANE_BIN_DIR "/corvane-hook", {"--agent", "codex"});
}

} // namespace

BENCHMARK(BM_TrueProgram)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HookWithNothingToDo)->Unit(benchmark::kMicrosecond)->UseRealTime();
