/*
 * Reads a small file whole through one descriptor: the open, the type check and the bounded read
 * act on the same opened file, even if the path is replaced meanwhile.
 */
#include "storage/cursor/CursorFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

std::string readCursorFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, error);
    if (!file)
        throw platform::FileError("open", path, error);
    const struct stat status = platform::statusOf(file, path);
    if (!S_ISREG(status.st_mode))
        throw platform::FileError(platform::FileError::Reason::notRegularFile, path);
    // One extra byte tells a full file from an oversized one: at limit 10, reading 11 bytes means
    // too large.
    std::string bytes = platform::readAtMost(file, limit + 1, path);
    if (bytes.size() > limit)
        throw platform::FileError(platform::FileError::Reason::tooLarge, path);
    return bytes;
}

} // namespace corvane
