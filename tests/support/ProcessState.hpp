#pragma once

#include <sys/types.h>

// What the kernel tells of a child process a test started and has not reaped yet.
namespace corvane::testing {

// Whether the process is asleep in a timed pause (its wait channel), as the hook tool is between
// two looks for a socket.
bool pausing(pid_t pid);

// Whether the process is asleep in a read of a local stream socket (its wait channel), as the hook
// tool is while it waits for Corvane's acknowledgement or decision.
bool readingLocalSocket(pid_t pid);

// Whether the process has ended and waits to be reaped.
bool endedUnreaped(pid_t pid);

} // namespace corvane::testing
