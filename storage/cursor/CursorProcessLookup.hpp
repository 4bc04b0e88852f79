#pragma once

#include "domain/hook/CursorProcessIdentity.hpp"
#include "platform/process/ProcessStartTime.hpp"

#include <optional>
#include <sys/types.h>

namespace corvane {

// The identity of the process that has this id now, read afresh from the kernel; nothing when no
// live process has it (a zombie included).
std::optional<CursorProcessIdentity> lookupCursorProcess(pid_t pid);

// The identity of the process with this id that started at this time: for a child, whose start
// time its launch read (platform::ChildProcess::startTime), also after it has ended.
CursorProcessIdentity cursorProcessIdentity(pid_t pid, const platform::ProcessStartTime& started);

} // namespace corvane
