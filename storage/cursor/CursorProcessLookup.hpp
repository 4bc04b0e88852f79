#pragma once

#include "domain/hook/CursorProcessIdentity.hpp"

#include <optional>
#include <sys/types.h>

namespace corvane {

// The identity of the process that has this id now, read afresh from the kernel; nothing when no
// live process has it (a zombie included).
std::optional<CursorProcessIdentity> lookupCursorProcess(pid_t pid);

} // namespace corvane
