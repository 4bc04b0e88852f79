#include "tests/support/OrphanCatcher.hpp"

#include "platform/process/ProcessArguments.hpp"
#include "platform/process/ProcessRecord.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvane::testing {

namespace {

std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (failure != std::errc() || end != name.data() + name.size())
            continue;
        if (const auto record = platform::processRecord(pid); record && record->parent == ::getpid())
            found.push_back(pid);
    }
    return found;
}

std::string commandLine(pid_t pid) {
    std::string line = "process " + std::to_string(pid) + ":";
    for (const std::string& argument : platform::processArguments(pid).value_or(std::vector<std::string>{}))
        line += " " + argument;
    return line;
}

} // namespace

OrphanCatcher::OrphanCatcher() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::system_error(errno, std::generic_category(), "prctl(PR_SET_CHILD_SUBREAPER)");
}

OrphanCatcher::~OrphanCatcher() {
    leftBehind();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> OrphanCatcher::leftBehind() const {
    std::vector<std::string> running;
    for (const pid_t pid : children()) {
        const auto record = platform::processRecord(pid);
        if (record && record->state != 'Z' && record->state != 'X') {
            running.push_back(commandLine(pid));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return running;
}

} // namespace corvane::testing
