#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <filesystem>
#include <optional>
#include <utility>

namespace corvane::platform {

// An exclusive advisory lock on a lock file, held for as long as the object lives. The lock
// belongs to the open file, so a second attempt fails even from the same process, and the kernel
// releases it when the process ends, however it ends. The file itself is never removed.
class FileLock {
public:
    // Opens the lock file (created with mode 0600 when missing, never through a symbolic link) and
    // takes the lock without waiting. Nothing when someone else holds it; a FileError when the
    // file cannot be opened or locked for any other reason.
    static std::optional<FileLock> tryAcquire(const std::filesystem::path& path);

private:
    explicit FileLock(FileDescriptor file) noexcept
        : file_(std::move(file)) {}

    FileDescriptor file_;
};

} // namespace corvane::platform
