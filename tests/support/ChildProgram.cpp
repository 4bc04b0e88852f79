/*
 * Runs a program with posix_spawn, sending its output and error streams to files in a scratch
 * folder, and reports how it ended. The constructor prepares standard input as a file or as a pipe
 * it keeps hold of, then spawns; wait() polls for the end, reaps the program and reads both files
 * back. The destructor takes the same path through awaitEnd() when nobody waited. running_ is true
 * from a successful spawn until the reaping, the time in which pid_ surely belongs to this
 * program.
 */
#include "tests/support/ChildProgram.hpp"

#include "platform/process/SpawnActions.hpp"
#include "tests/support/ExecArguments.hpp"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvane::testing {

using platform::SpawnActions;
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

} // namespace

// A pipe whose ends are closed when it goes away; the writing end may be closed before.
class StartedProgram::Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps both ends out of the spawned program, which gets just the duplicate on
        // its standard input. If it inherited the writing end too, it would never read an end of
        // input after closeWriteEnd().
        if (::pipe2(ends_, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ~Pipe() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    void closeWriteEnd() { close(ends_[1]); }
    // Writes the bytes into the pipe, which must have room for all of them.
    void write(std::string_view bytes) {
        // A write may take only part of the bytes, so the loop drops what was taken and goes on;
        // an interrupted write counts as 0 bytes and is tried again.
        while (!bytes.empty()) {
            const ssize_t written = ::write(ends_[1], bytes.data(), bytes.size());
            if (written < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "write");
            bytes.remove_prefix(written < 0 ? 0 : static_cast<std::size_t>(written));
        }
    }

private:
    // The -1 makes a second close do nothing, so closeInput() followed by the destructor cannot
    // close a descriptor number that has since been given to something else.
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
    // Bytes without holdInputOpen go through a file, so their size has no limit and the program
    // reads the end after them. Absent input, or holdInputOpen, takes the pipe.
    if (options.standardInput && !options.holdInputOpen) {
        // The temporary stream is destroyed at the end of this statement, so the bytes are in the
        // file before the program opens it.
        std::ofstream(input, std::ios::binary) << *options.standardInput;
        ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    } else {
        heldInput_ = std::make_unique<Pipe>();
        // This happens before the spawn, when nothing reads the pipe yet: bytes beyond its buffer
        // would block here forever.
        heldInput_->write(options.standardInput.value_or(""));
        ::posix_spawn_file_actions_adddup2(actions.get(), heldInput_->readEnd(), STDIN_FILENO);
    }
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, output_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, error_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added. The folder changes after the opens, so relative scratch
    // paths still resolve against the test's own folder.
    if (options.workingDirectory)
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());

    const ExecArguments exec(program, options);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered like the program's pid, which is why signalAll() can
    // address it as -pid_.
    if (options.ownProcessGroup) {
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup(&attributes, 0);
    }
    start_ = std::chrono::steady_clock::now();
    // posix_spawn returns the error number itself and need not set errno.
    const int failed =
        ::posix_spawn(&pid_, program.c_str(), actions.get(), &attributes, exec.argv(), exec.envp());
    ::posix_spawnattr_destroy(&attributes);
    if (failed)
        throw std::system_error(failed, std::generic_category(), "posix_spawn " + program.string());
    ownGroup_ = options.ownProcessGroup;
    running_ = true;
}

StartedProgram::~StartedProgram() {
    if (!running_)
        return;
    if (heldInput_)
        heldInput_->closeWriteEnd();
    signalAll(SIGTERM);
    try {
        // Starting from false lets awaitEnd() send SIGKILL itself once the five seconds have
        // passed.
        bool killed = false;
        awaitEnd(std::chrono::seconds(5), killed);
    } catch (const std::system_error&) {
        signalAll(SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void StartedProgram::closeInput() {
    if (heldInput_)
        heldInput_->closeWriteEnd();
}

void StartedProgram::signal(int number) const {
    if (running_)
        ::kill(pid_, number);
}

void StartedProgram::signalAll(int number) const {
    ::kill(ownGroup_ ? -pid_ : pid_, number);
}

int StartedProgram::awaitEnd(std::chrono::milliseconds limit, bool& killed) {
    const auto waitStart = std::chrono::steady_clock::now();
    for (;;) {
        // The ended program is left unreaped here, so that its process group cannot be another's
        // until what is left of it has been killed.
        siginfo_t ended{};
        // With WNOHANG, waitid returns 0 for a program still running as well; si_pid then stays 0,
        // and only a match with pid_ means the end.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0) {
            if (ended.si_pid == pid_)
                break;
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitid");
        }
        // The kill is sent once; the loop then goes on polling until the end shows.
        if (!killed && std::chrono::steady_clock::now() - waitStart > limit) {
            killed = true;
            signalAll(SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The ended leader keeps its wait status through this; only members of the group still running
    // are hit.
    if (ownGroup_)
        ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    // The pid may be reused from here on, so signal() now does nothing and the destructor returns
    // at once.
    running_ = false;
    return status;
}

ProgramRun StartedProgram::wait(std::chrono::milliseconds limit) {
    if (!running_)
        throw std::logic_error("the program was already waited for");
    ProgramRun run;
    run.pid = pid_;
    const int status = awaitEnd(limit, run.timedOut);
    run.duration = std::chrono::steady_clock::now() - start_;
    // An exit with 3 gives status 3 and signal 0; a kill at the time limit gives status -1, signal
    // 9 and timedOut true.
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.standardOutput = contentOf(output_);
    run.standardError = contentOf(error_);
    return run;
}

ProgramRun runProgram(const std::filesystem::path& program, const ProgramOptions& options,
                      const std::filesystem::path& scratch) {
    // The temporary object lives until wait() has returned, so held input stays open for the whole
    // run.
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
