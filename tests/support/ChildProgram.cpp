#include "tests/support/ChildProgram.hpp"

#include "platform/process/SpawnActions.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

using platform::SpawnActions;
namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

} // namespace

// A pipe whose ends are closed when it goes away, or one by one before.
class StartedProgram::Pipe {
public:
    Pipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ~Pipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeReadEnd() { close(ends_[0]); }
    void closeWriteEnd() { close(ends_[1]); }

private:
    static void close(int& end) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    int ends_[2]{-1, -1};
};

StartedProgram::StartedProgram(const std::filesystem::path& program, const ProgramOptions& options,
                               const std::filesystem::path& scratch)
    : output_(scratch / "stdout")
    , error_(scratch / "stderr") {
    const std::filesystem::path input = scratch / "stdin";
    SpawnActions actions;
    if (options.conversation) {
        heldInput_ = std::make_unique<Pipe>();
        conversationOutput_ = std::make_unique<Pipe>();
        ::posix_spawn_file_actions_adddup2(actions.get(), heldInput_->readEnd(), STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(actions.get(), conversationOutput_->writeEnd(), STDOUT_FILENO);
    } else if (options.standardInput) {
        std::ofstream(input, std::ios::binary) << *options.standardInput;
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    } else {
        heldInput_ = std::make_unique<Pipe>();
        ::posix_spawn_file_actions_adddup2(actions.get(), heldInput_->readEnd(), STDIN_FILENO);
    }
    if (!options.conversation)
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output_.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, error_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.workingDirectory)
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());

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

    start_ = std::chrono::steady_clock::now();
    if (const int failed =
            ::posix_spawn(&pid_, program.c_str(), actions.get(), nullptr, argv.data(), envp.data()))
        throw std::system_error(failed, std::generic_category(), "posix_spawn " + program.string());
    running_ = true;
    if (options.conversation) {
        // Only the program holds these ends now, so its end of the output is the output's end.
        heldInput_->closeReadEnd();
        conversationOutput_->closeWriteEnd();
        ::fcntl(conversationOutput_->readEnd(), F_SETFL, O_NONBLOCK);
    }
}

StartedProgram::~StartedProgram() {
    if (!running_)
        return;
    closeInput();
    ::kill(pid_, SIGTERM);
    try {
        bool killed = false;
        awaitEnd(std::chrono::seconds(5), killed);
    } catch (const std::system_error&) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void StartedProgram::signal(int number) const {
    if (running_)
        ::kill(pid_, number);
}

int StartedProgram::awaitEnd(std::chrono::milliseconds limit, bool& killed) {
    const auto waitStart = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_)
            break;
        if (ended < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
        if (!killed && std::chrono::steady_clock::now() - waitStart > limit) {
            killed = true;
            ::kill(pid_, SIGKILL);
        }
        // A program blocked on a full output pipe would never end.
        drainOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running_ = false;
    drainOutput();
    return status;
}

ProgramRun StartedProgram::wait(std::chrono::milliseconds limit) {
    if (!running_)
        throw std::logic_error("the program was already waited for");
    ProgramRun run;
    run.pid = pid_;
    const int status = awaitEnd(limit, run.timedOut);
    run.duration = std::chrono::steady_clock::now() - start_;
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.standardOutput = conversationOutput_ ? std::exchange(unreadOutput_, {}) : contentOf(output_);
    run.standardError = contentOf(error_);
    return run;
}

bool StartedProgram::send(std::string_view bytes) {
    if (!conversationOutput_)
        throw std::logic_error("send() needs a program started for a conversation");
    // A program that stopped reading must not end the test with SIGPIPE: the signal is blocked
    // while writing, and one raised by this write is taken back before it is unblocked.
    sigset_t pipeSignal;
    sigset_t previous;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    while (!bytes.empty() && failure == 0) {
        const ssize_t written = ::write(heldInput_->writeEnd(), bytes.data(), bytes.size());
        if (written >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (errno != EINTR)
            failure = errno;
    }
    if (failure == EPIPE) {
        const timespec now{};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failure == 0;
}

std::optional<std::string> StartedProgram::readLine(std::chrono::milliseconds limit) {
    if (!conversationOutput_)
        throw std::logic_error("readLine() needs a program started for a conversation");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const std::size_t end = unreadOutput_.find('\n'); end != std::string::npos) {
            std::string line = unreadOutput_.substr(0, end);
            unreadOutput_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (conversationOutput_->readEnd() < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd readable{conversationOutput_->readEnd(), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
        drainOutput();
    }
}

void StartedProgram::closeInput() {
    if (heldInput_)
        heldInput_->closeWriteEnd();
}

void StartedProgram::drainOutput() {
    if (!conversationOutput_)
        return;
    char chunk[65536];
    for (;;) {
        const int end = conversationOutput_->readEnd();
        if (end < 0)
            return;
        const ssize_t count = ::read(end, chunk, sizeof chunk);
        if (count > 0) {
            unreadOutput_.append(chunk, static_cast<std::size_t>(count));
        } else if (count == 0) {
            conversationOutput_->closeReadEnd();
        } else if (errno != EINTR) {
            return; // nothing more for now
        }
    }
}

ProgramRun runProgram(const std::filesystem::path& program, const ProgramOptions& options,
                      const std::filesystem::path& scratch) {
    return StartedProgram(program, options, scratch).wait(options.timeLimit);
}

std::filesystem::path builtProgram(const std::string& name) {
    const char* folder = std::getenv("CORVANE_BIN_DIR");
    if (folder == nullptr)
        throw std::runtime_error(
            "CORVANE_BIN_DIR names no folder of built programs; run the tests with ctest.");
    return std::filesystem::path(folder) / name;
}

} // namespace corvane::testing
