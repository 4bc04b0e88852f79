#include "platform/files/FileLock.hpp"

#include "platform/files/FileError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace corvane::platform {

std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& path) {
    std::error_code error;
    FileDescriptor file = FileDescriptor::open(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, error);
    if (error == std::errc::too_many_symbolic_link_levels)
        throw FileError(FileError::Reason::symbolicLink, path);
    if (!file)
        throw FileError("open", path, error);
    // flock, not fcntl: fcntl locks belong to the process, so a second lock from this process
    // would succeed, and closing any descriptor of the file would drop them.
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        if (errno != EINTR)
            throw lastSystemError("lock", path);
    }
    return FileLock(std::move(file));
}

} // namespace corvane::platform
