#include "storage/cursor/CursorRunFile.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/SystemFileError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"

#include <limits>

namespace corvane {

platform::FileDescriptor openRunFile(const std::filesystem::path& path, std::optional<std::size_t> limit) {
    std::optional<platform::OpenedOwnedFile> opened;
    try {
        opened = platform::openOwnedFile(
            path, {.maximumSize = limit.value_or(std::numeric_limits<std::size_t>::max())});
    } catch (const platform::FileError& error) {
        // A link at the path cannot be opened; anything else refused is not the run's own file.
        if (error.unopened())
            throw SystemFileError(FileErrorCode::fileReadUnknown, path);
        throw DataFault(DataFault::tooLarge);
    }
    if (!opened)
        throw SystemFileError(FileErrorCode::fileReadUnknown, path);
    return std::move(opened->file);
}

} // namespace corvane
