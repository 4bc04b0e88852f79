#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane::platform {

// The path of the program file the process runs, at most 4,096 bytes, as the kernel names it
// (not necessarily valid UTF-8); nothing when the process is gone or not ours to inspect.
std::optional<std::string> processExecutablePath(pid_t pid);

} // namespace corvane::platform
