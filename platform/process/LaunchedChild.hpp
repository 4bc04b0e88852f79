#pragma once

#include "platform/files/FileDescriptor.hpp"
#include "platform/process/ChildProcessOptions.hpp"
#include "platform/process/ProcessStartTime.hpp"

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// A child process that has just started, leading a process group of its own (its id is the
// group's): its process id, when it started (read before anything
// could reap it), a process descriptor (pidfd) that keeps naming this very process until it is
// reaped, and this process's ends of the pipes that its options asked for (a Capture or a Pipe). Whoever
// takes the process descriptor out takes on reaping the child; while it is still here, the child is killed
// and reaped when this goes.
struct LaunchedChild {
    LaunchedChild() = default;
    LaunchedChild(LaunchedChild&&) noexcept = default;
    LaunchedChild& operator=(LaunchedChild&&) noexcept = default;
    ~LaunchedChild();

    pid_t pid = 0;
    std::optional<ProcessStartTime> started; // nothing when the kernel's record could not be read
    FileDescriptor process;
    FileDescriptor input;       // the writing end of the child's standard input
    FileDescriptor output;      // the reading end of its standard output
    FileDescriptor errorOutput; // the reading end of its standard error
};

// Starts the program as the options say. Files and bytes given for the standard streams are
// used up: their descriptors are closed once the child has them. Throws ChildProcessError
// (startFailed) when the program cannot be started, std::invalid_argument when the program is not
// an absolute path.
LaunchedChild launchChild(ChildProcessOptions& options);

// Sends the signal to the process group that the child `leader` leads, and to the child itself
// through its process descriptor. Called only while the child is not reaped yet: until then its id
// names its group and no other.
void signalGroup(int process, pid_t leader, int number) noexcept;

// Waits until the child that the process descriptor names has ended, and reaps it: true with how it
// ended in `ending`, false when something else had reaped it. Waits even where the descriptor was
// made non-blocking, which it leaves blocking; call it only when nothing waits on the descriptor.
bool reapWhenEnded(int process, siginfo_t& ending) noexcept;

// Ends the child that the process descriptor names, and its process group, with SIGKILL and waits
// until the child is reaped.
void killAndReap(int process, pid_t leader) noexcept;

} // namespace corvane::platform
