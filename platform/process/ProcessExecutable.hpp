#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane::platform {

// The path of the program file the process runs, at most 4,096 bytes, as the kernel names it
// (not necessarily valid UTF-8); nothing when the process is gone or not ours to inspect.
std::optional<std::string> processExecutablePath(pid_t pid);

// The program file this process was started from. Once that file has been replaced (an install
// puts a new file in its place) or removed, the kernel names it with " (deleted)" appended; the
// path is then that of the place, where an upgraded program now stands.
std::filesystem::path runningProgramPath();
// The same for a path as the kernel names a process's program file.
std::filesystem::path programPlace(std::string kernelPath);

} // namespace corvane::platform
