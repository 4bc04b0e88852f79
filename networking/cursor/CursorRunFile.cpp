/*
 * Opens a file read-only and hands the descriptor over only after checks on the opened file
 * itself, so replacing the path later cannot change what was checked.
 */
#include "networking/cursor/CursorRunFile.hpp"

#include "domain/core/SystemFileError.hpp"
#include "domain/hook/HookWireError.hpp"
#include "platform/files/CurrentUser.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

platform::FileDescriptor openRunFile(const std::filesystem::path& path, std::optional<std::size_t> limit) {
    std::error_code error;
    // Without blocking, so that a FIFO at the path is looked at instead of waited on.
    platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, error);
    if (!file)
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    // The limit is inclusive: with a limit of 100, a file of 100 bytes passes and one of 101 is
    // refused. Without a limit the size is not looked at.
    if (status.st_uid != platform::currentUserID() || !S_ISREG(status.st_mode) ||
        (limit && static_cast<std::size_t>(status.st_size) > *limit))
        throw HookWireError(HookWireError::tooLarge);
    return file;
}

} // namespace corvane
