#include "storage/JsonLines.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "storage/SystemFileError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The size of the pieces a record scan reads.
constexpr std::size_t scanPiece = 64 * 1024;

// The regular file at the path, opened for reading with its status; nothing when nothing exists
// there.
struct OpenedFile {
    platform::FileDescriptor file;
    struct stat status {};
};

// The read's failure, told with what the platform says of the file: what is wrong with it, or
// what the system answered.
SystemFileError unreadable(const platform::FileError& cause) {
    return SystemFileError::withCause(FileErrorCode::fileReadUnknown, cause.what(), cause.path());
}

std::optional<OpenedFile> openThroughPath(const std::filesystem::path& path) {
    std::error_code error;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused below.
    OpenedFile opened{.file = platform::FileDescriptor::open(path, O_RDONLY | O_NONBLOCK, 0, error)};
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return std::nullopt;
    if (!opened.file)
        throw unreadable(platform::FileError("open", path, error));
    try {
        opened.status = platform::statusOf(opened.file, path);
    } catch (const platform::FileError& failure) {
        throw unreadable(failure);
    }
    // Only a regular file has an end: a device or FIFO reached through a link could stall or
    // never stop the read.
    if (S_ISDIR(opened.status.st_mode))
        throw unreadable(platform::FileError::folderInstead(path));
    if (!S_ISREG(opened.status.st_mode))
        throw unreadable(platform::FileError(platform::FileError::Reason::notRegularFile, path));
    return opened;
}

// Whether the last byte of the file, of the given size, is something other than a line feed.
bool endsPartWay(const platform::FileDescriptor& file, off_t size, const std::filesystem::path& path) {
    if (size == 0)
        return false;
    char last = 0;
    ssize_t got = -1;
    do {
        got = ::pread(file.get(), &last, 1, size - 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        throw unreadable(platform::lastSystemError("read", path));
    // A file cut shorter meanwhile is read as it is found below.
    return got == 1 && last != '\n';
}

} // namespace

std::optional<std::string> readThroughPath(const std::filesystem::path& path) {
    const std::optional<OpenedFile> opened = openThroughPath(path);
    if (!opened)
        return std::nullopt;
    try {
        return platform::readAtMost(opened->file, std::numeric_limits<std::size_t>::max(), path);
    } catch (const platform::FileError& failure) {
        throw unreadable(failure);
    }
}

std::optional<FileStamp> stampThroughPath(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw unreadable(platform::lastSystemError("inspect", path));
    }
    return FileStamp::of(status);
}

std::optional<RecordScan> forEachRecordThroughPath(const std::filesystem::path& path,
                                                   std::size_t maximumRecord,
                                                   const std::function<void(std::string_view)>& visit) {
    const std::optional<OpenedFile> opened = openThroughPath(path);
    if (!opened)
        return std::nullopt;
    RecordScan scan{.stamp = FileStamp::of(opened->status)};
    if (endsPartWay(opened->file, opened->status.st_size, path)) {
        scan.incomplete = true;
        return scan;
    }
    std::string pending;
    std::string piece;
    for (;;) {
        try {
            piece = platform::readAtMost(opened->file, scanPiece, path);
        } catch (const platform::FileError& failure) {
            throw unreadable(failure);
        }
        if (piece.empty())
            break;
        pending += piece;
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            if (end - start > maximumRecord)
                throw OversizedRecord();
            if (end > start)
                visit(std::string_view(pending).substr(start, end - start));
            start = end + 1;
        }
        pending.erase(0, start);
        if (pending.size() > maximumRecord)
            throw OversizedRecord();
    }
    // What follows the last line feed is a line the file grew by while it was read.
    if (pending.size() > maximumRecord)
        throw OversizedRecord();
    return scan;
}

} // namespace corvane::jsonlines
