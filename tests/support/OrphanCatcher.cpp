/*
 * Makes the process a subreaper for the object's lifetime and finds adopted orphans by scanning
 * the process table for entries whose parent is this process. Direct children match as well, so
 * they are killed and reaped too.
 */
#include "tests/support/OrphanCatcher.hpp"

#include "platform/process/ProcessRecord.hpp"
#include "tests/support/ProcessTable.hpp"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

namespace {

std::vector<pid_t> children() {
    std::vector<pid_t> found;
    for (const pid_t pid : processIds())
        if (const auto record = platform::processRecord(pid); record && record->parent == ::getpid())
            found.push_back(pid);
    return found;
}

} // namespace

OrphanCatcher::OrphanCatcher() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::system_error(errno, std::generic_category(), "prctl(PR_SET_CHILD_SUBREAPER)");
}

OrphanCatcher::~OrphanCatcher() {
    // Clears up while adoption is still on; the returned command lines are dropped.
    leftBehind();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> OrphanCatcher::leftBehind() const {
    std::vector<std::string> running;
    for (const pid_t pid : children()) {
        const auto record = platform::processRecord(pid);
        // Zombies and dead processes have already ended, so they are reaped below without being
        // reported.
        if (record && record->state != 'Z' && record->state != 'X') {
            running.push_back(commandLine(pid));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        // Blocks until the child is gone, and starts again when a signal interrupts the wait.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return running;
}

} // namespace corvane::testing
