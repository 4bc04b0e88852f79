/*
 * Replaces renameat and linkat for the test program, so a test can run one act just before a file
 * gets its name.
 */
#include "tests/storage/installers/NameGivenHook.hpp"

#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace corvane::testing {
namespace {

std::function<void()>& pendingAct() {
    // Created on first use, so initialisation order does not matter.
    static std::function<void()> act;
    return act;
}

void runPendingAct() {
    // Cleared before it runs, so an act that renames files itself does not start again.
    if (std::function<void()> act = std::exchange(pendingAct(), nullptr))
        act();
}

} // namespace

void beforeNextNameGiven(std::function<void()> act) {
    pendingAct() = std::move(act);
}

} // namespace corvane::testing

// The program's definitions take the place of the C library's for the code linked into it.
extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) noexcept {
    // The system call is made directly, since calling renameat would return here.
    corvane::testing::runPendingAct();
    return static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
}

extern "C" int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName,
                      int flags) noexcept {
    corvane::testing::runPendingAct();
    return static_cast<int>(::syscall(SYS_linkat, oldFolder, oldName, newFolder, newName, flags));
}
