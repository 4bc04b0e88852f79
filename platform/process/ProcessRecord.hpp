#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// The kernel's record of one process, as far as the system reads it.
struct ProcessRecord {
    char state = 0;               // "R", "S", ...; "Z" and "X" once the process has ended
    pid_t parent = 0;             // 0 for the first process
    dev_t terminal = 0;           // the controlling terminal's device number; 0 when there is none
    std::uint64_t startTicks = 0; // clock ticks after boot at which the process started
};

// The record of the process that has this id now, read afresh on every call; nothing when no
// process has the id or its record cannot be read.
std::optional<ProcessRecord> processRecord(pid_t pid);

} // namespace corvane::platform
