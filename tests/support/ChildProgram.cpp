#include "tests/support/ChildProgram.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvane::testing {
namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

// A pipe whose ends are closed when it goes away.
class Pipe {
public:
    Pipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ~Pipe() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }

private:
    int ends_[2]{-1, -1};
};

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

} // namespace

ProgramRun runProgram(const std::filesystem::path& program, const ProgramOptions& options,
                      const std::filesystem::path& scratch) {
    const std::filesystem::path input = scratch / "stdin";
    const std::filesystem::path output = scratch / "stdout";
    const std::filesystem::path error = scratch / "stderr";
    std::optional<Pipe> heldInput;
    SpawnActions actions;
    if (options.standardInput) {
        std::ofstream(input, std::ios::binary) << *options.standardInput;
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    } else {
        heldInput.emplace();
        ::posix_spawn_file_actions_adddup2(actions.get(), heldInput->readEnd(), STDIN_FILENO);
    }
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, error.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argumentTexts{program.string()};
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : options.environment)
        environmentTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    ProgramRun run;
    const auto start = std::chrono::steady_clock::now();
    if (const int failed =
            ::posix_spawn(&run.pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()))
        throw std::system_error(failed, std::generic_category(), "posix_spawn " + program.string());

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(run.pid, &status, WNOHANG);
        if (ended == run.pid)
            break;
        if (ended < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
        if (!run.timedOut && std::chrono::steady_clock::now() - start > options.timeLimit) {
            run.timedOut = true;
            ::kill(run.pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.duration = std::chrono::steady_clock::now() - start;
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.standardOutput = contentOf(output);
    run.standardError = contentOf(error);
    return run;
}

} // namespace corvane::testing
