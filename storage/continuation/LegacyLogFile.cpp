#include "storage/continuation/LegacyLogFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <fcntl.h>

namespace corvane::legacylog {

void appendLine(const std::filesystem::path& url, std::string line) {
    line.push_back('\n');
    platform::createMissingDirectories(url.parent_path());
    std::error_code error;
    // These logs predate the owned files: they are written through their path, links followed.
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(url, O_WRONLY | O_APPEND | O_CREAT, 0600, error);
    if (!file)
        throw SystemFileError(FileErrorCode::fileWriteUnknown);
    platform::writeAll(file, line, url);
    platform::synchronize(file, url);
}

} // namespace corvane::legacylog
