/*
 * Reads a /proc file in one call, turning a failed open or read into an empty result.
 */
#include "platform/process/ProcFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <fcntl.h>

namespace corvane::platform {

std::optional<std::string> readProcFile(const std::filesystem::path& path, std::size_t limit) {
    std::error_code error;
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY, 0, error);
    if (!file)
        return std::nullopt;
    try {
        return readAtMost(file, limit, path);
    } catch (const FileError&) {
        // A process may end between the open and the read. Exceptions other than FileError still
        // reach the caller.
        return std::nullopt;
    }
}

} // namespace corvane::platform
