#include "tests/support/FolderProcesses.hpp"

#include "platform/files/FileDescriptor.hpp"
#include "platform/process/PidfdCalls.hpp"
#include "platform/process/ProcFile.hpp"
#include "platform/process/ProcessExecutable.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessTable.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <iostream>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a process asked to end has before it is killed.
constexpr std::chrono::seconds endingGrace(5);

// The kernel keeps at most this much of a process's arguments, and a process's environment is
// bounded alike.
constexpr std::size_t procAreaLimit = 2 * 1024 * 1024;

// Whether the text names the folder or a path inside it: the folder's path followed by the end
// of the text, a "/" or a separator of the lists the kernel and the environment keep (NUL, ":").
bool names(std::string_view text, std::string_view folder) {
    for (std::size_t at = text.find(folder); at != std::string_view::npos; at = text.find(folder, at + 1)) {
        const std::size_t after = at + folder.size();
        if (after == text.size() || text[after] == '/' || text[after] == '\0' || text[after] == ':')
            return true;
    }
    return false;
}

bool belongs(pid_t pid, std::string_view folder) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (const auto program = platform::processExecutablePath(pid); program && names(*program, folder))
        return true;
    std::error_code error;
    if (names(fs::read_symlink(proc + "/cwd", error).string(), folder))
        return true;
    for (const char* area : {"/cmdline", "/environ"})
        if (const auto text = platform::readProcFile(proc + area, procAreaLimit);
            text && names(*text, folder))
            return true;
    return false;
}

// A process of the folder, held by a process descriptor, which names that very process only: a
// signal sent through it never reaches another that took its id after it ended.
struct HeldProcess {
    platform::FileDescriptor descriptor;
    std::string commandLine;
};

// The processes of the folder that run now (one that has ended has no program, folder, arguments
// or environment left to look at). Each is looked at again once its descriptor is open, so that
// the descriptor names a process of the folder and not one that took its id meanwhile.
std::vector<HeldProcess> holdRunning(std::string_view folder) {
    std::vector<HeldProcess> held;
    for (const pid_t pid : processIds()) {
        if (pid == ::getpid() || !belongs(pid, folder))
            continue;
        platform::FileDescriptor descriptor(::pidfd_open(pid, 0));
        if (descriptor && belongs(pid, folder))
            held.push_back({std::move(descriptor), commandLine(pid)});
    }
    return held;
}

// Drops the processes that have ended (a process descriptor reads as ready once its process has
// ended, reaped or not), waiting for that until the deadline; whether none is left.
bool awaitEnd(std::vector<HeldProcess>& processes, Clock::time_point deadline) {
    while (!processes.empty()) {
        std::vector<pollfd> watched;
        for (const HeldProcess& process : processes)
            watched.push_back({.fd = process.descriptor.get(), .events = POLLIN, .revents = 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(watched.data(), watched.size(),
                                 static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (ready == 0)
            return false;
        for (std::size_t index = watched.size(); index-- > 0;)
            if (watched[index].revents != 0)
                processes.erase(processes.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return true;
}

void signalAll(const std::vector<HeldProcess>& processes, int number) {
    for (const HeldProcess& process : processes)
        ::pidfd_send_signal(process.descriptor.get(), number, nullptr, 0);
}

std::runtime_error stillRunning(const fs::path& folder, const std::vector<HeldProcess>& processes) {
    std::string message = "processes of " + folder.string() + " still run:";
    for (const HeldProcess& process : processes)
        message += "\n  " + process.commandLine;
    return std::runtime_error(message);
}

} // namespace

FolderProcesses::FolderProcesses(fs::path folder)
    : folder_(folder.lexically_normal()) {
    if (folder_.filename().empty())
        folder_ = folder_.parent_path();
    if (!folder_.is_absolute() || !folder_.has_relative_path())
        throw std::invalid_argument("not a folder of the run: \"" + folder.string() + "\"");
}

FolderProcesses::~FolderProcesses() {
    try {
        end();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
    }
}

std::vector<std::string> FolderProcesses::running() const {
    std::vector<std::string> lines;
    for (HeldProcess& process : holdRunning(folder_.native()))
        lines.push_back(std::move(process.commandLine));
    return lines;
}

void FolderProcesses::end() const {
    const Clock::time_point giveUp = hangDeadline();
    // A process may start another before it ends (a daemon's helper, a restart): the folder is
    // looked through again until nothing of it runs.
    for (std::vector<HeldProcess> found = holdRunning(folder_.native()); !found.empty();
         found = holdRunning(folder_.native())) {
        if (Clock::now() > giveUp)
            throw stillRunning(folder_, found);
        signalAll(found, SIGTERM);
        if (!awaitEnd(found, std::min(Clock::now() + endingGrace, giveUp))) {
            signalAll(found, SIGKILL);
            if (!awaitEnd(found, giveUp))
                throw stillRunning(folder_, found);
        }
    }
}

} // namespace corvane::testing
