#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// When a process started: whole seconds since the Unix epoch and the microseconds beyond them.
// Together with the process id it tells one process instance from a later one that reuses the id.
struct ProcessStartTime {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0; // 0 to 999999

    friend bool operator==(const ProcessStartTime&, const ProcessStartTime&) = default;
};

// The start time of the process that has this id now, read afresh from the kernel on every call.
// Nothing when no process has the id, when it has exited and only waits to be reaped, or when its
// information cannot be read.
std::optional<ProcessStartTime> processStartTime(pid_t pid);

// The start time of a child of this process that has not been reaped yet, whether it still runs
// or has ended: until it is reaped its id cannot pass to another process, so the kernel's record
// under that id is still the child's. Nothing when the record cannot be read.
std::optional<ProcessStartTime> unreapedChildStartTime(pid_t child);

} // namespace corvane::platform
