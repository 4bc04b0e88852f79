#include "storage/continuation/LegacyLogFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <fcntl.h>

namespace corvane::legacylog {

void appendLine(const std::filesystem::path& path, std::string line) {
    line.push_back('\n');
    platform::createMissingDirectories(path.parent_path());
    std::error_code error;
    // These logs predate the owned files: they are written through their path, links followed.
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT, 0600, error);
    if (!file)
        throw SystemFileError(FileErrorCode::fileWriteUnknown, path);
    platform::writeAll(file, line, path);
    platform::synchronize(file, path);
}

} // namespace corvane::legacylog
