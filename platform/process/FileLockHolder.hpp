#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// The process that holds an exclusive lock (FileLock's flock) on the file now, as the kernel's
// table of locks names it; nothing when nobody does, the file is missing, or the table cannot be
// read. Only looks: unlike an attempt to lock, it never keeps the holder-to-be from its lock.
std::optional<pid_t> fileLockHolder(const std::filesystem::path& file);

} // namespace corvane::platform
