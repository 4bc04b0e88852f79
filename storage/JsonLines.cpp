#include "storage/JsonLines.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "storage/SystemFileError.hpp"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace corvane::jsonlines {

std::vector<std::string_view> records(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
    return pieces;
}

bool endsWithIncompleteRecord(std::string_view bytes) {
    return !bytes.empty() && bytes.back() != '\n';
}

std::optional<std::string> readThroughPath(const std::filesystem::path& path) {
    std::error_code error;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    const platform::FileDescriptor file =
        platform::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK, 0, error);
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return std::nullopt;
    if (!file)
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    try {
        // Only a regular file has an end: a device or FIFO reached through a link could stall or
        // never stop the read.
        if (!S_ISREG(platform::statusOf(file, path).st_mode))
            throw SystemFileError(FileErrorCode::fileReadUnknown);
        return platform::readAtMost(file, std::numeric_limits<std::size_t>::max(), path);
    } catch (const platform::FileError&) {
        throw SystemFileError(FileErrorCode::fileReadUnknown);
    }
}

} // namespace corvane::jsonlines
