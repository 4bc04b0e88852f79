#include "tests/support/TerminalProgram.hpp"

#include "tests/support/ExecArguments.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::testing {
namespace {

// The queries a full-screen program makes of its terminal, each with a terminal's answer.
const std::array<std::pair<std::string_view, std::string_view>, 2> terminalAnswers{{
    {"\x1b[6n", "\x1b[1;1R"},   // where is the cursor: top left
    {"\x1b[c", "\x1b[?62;22c"}, // which terminal: a VT220 with colours
}};

void writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Waits for the child's end within `limit`, polling; its wait status, or nothing.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

TerminalProgram::TerminalProgram(const std::filesystem::path& program, const ProgramOptions& options) {
    // Everything the child needs is made before the fork: after it, only exec-safe calls.
    const ExecArguments exec(program, options);
    const std::string folder = options.workingDirectory ? options.workingDirectory->string() : std::string();

    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(exec.argv()[0], exec.argv(), exec.envp());
        ::_exit(127);
    }
    running_ = true;
    reader_ = std::thread([this] { read(); });
}

TerminalProgram::~TerminalProgram() {
    // The program leads the terminal's session and process group: what it started there ends
    // with it.
    if (running_) {
        ::kill(-pid_, SIGTERM);
        if (!reap(pid_, std::chrono::seconds(5))) {
            ::kill(-pid_, SIGKILL);
            reap(pid_, std::chrono::seconds(5));
        }
    }
    stopping_ = true;
    reader_.join();
    ::close(terminal_);
}

void TerminalProgram::type(std::string_view keys) const {
    writeAll(terminal_, keys);
}

std::string TerminalProgram::output() const {
    const std::lock_guard lock(mutex_);
    return output_;
}

int TerminalProgram::wait(std::chrono::milliseconds limit) {
    if (!running_)
        return -1;
    const std::optional<int> status = reap(pid_, limit);
    if (!status)
        return -1;
    running_ = false;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

void TerminalProgram::read() {
    // Where the next query may begin: a query split over two reads is looked at again whole.
    std::size_t scanFrom = 0;
    std::array<char, 4096> chunk{};
    for (;;) {
        pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
        // The program's end closes the terminal; a process it left behind may hold it open, so
        // the loop also looks at whether the object goes.
        if (::poll(&ready, 1, 100) == 0) {
            if (stopping_)
                return;
            continue;
        }
        const ssize_t size = ::read(terminal_, chunk.data(), chunk.size());
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return;
        std::vector<std::string_view> answers;
        {
            const std::lock_guard lock(mutex_);
            output_.append(chunk.data(), static_cast<std::size_t>(size));
            for (; scanFrom < output_.size(); ++scanFrom) {
                const std::string_view rest = std::string_view(output_).substr(scanFrom);
                bool partial = false;
                for (const auto& [query, answer] : terminalAnswers) {
                    if (rest.starts_with(query))
                        answers.push_back(answer);
                    else if (rest.size() < query.size() && query.starts_with(rest))
                        partial = true;
                }
                if (partial)
                    break;
            }
        }
        for (std::string_view answer : answers)
            writeAll(terminal_, answer);
    }
}

} // namespace corvane::testing
