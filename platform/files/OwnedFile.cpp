#include "platform/files/OwnedFile.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/DirectoryStream.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/TemporaryFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::platform {
namespace {

using Reason = FileError::Reason;

void requireOwnedRegularFile(const struct stat& status, uid_t owner, const std::filesystem::path& path) {
    if (S_ISLNK(status.st_mode))
        throw FileError(Reason::symbolicLink, path);
    if (S_ISDIR(status.st_mode))
        throw FileError::folderInstead(path);
    if (!S_ISREG(status.st_mode))
        throw FileError(Reason::notRegularFile, path);
    if (status.st_uid != owner)
        throw FileError(Reason::wrongOwner, path);
}

void requireSizeWithin(std::size_t size, std::size_t maximumSize, const std::filesystem::path& path) {
    if (size > maximumSize)
        throw FileError(Reason::tooLarge, path);
}

// Opens the file itself, never what a symbolic link at the path points to; such a link is
// refused. O_NONBLOCK keeps a FIFO planted at the path from blocking the open until the caller
// can refuse it; it changes nothing for regular files. Entries that cannot be opened for writing
// because they are folders, or FIFOs and sockets without a reader, are refused the same way.
FileDescriptor openWithoutFollowing(const std::filesystem::path& path, int flags, mode_t mode,
                                    std::error_code& error) {
    FileDescriptor file = FileDescriptor::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode, error);
    if (error == std::errc::too_many_symbolic_link_levels)
        throw FileError(Reason::symbolicLink, path);
    if (error == std::errc::is_a_directory)
        throw FileError::folderInstead(path);
    if (error == std::errc::no_such_device_or_address)
        throw FileError(Reason::notRegularFile, path);
    return file;
}

// Whether the file's last byte, at size - 1, is there and is anything but a line feed.
bool endsPartWayThroughLine(const FileDescriptor& file, off_t size, const std::filesystem::path& path) {
    if (size == 0)
        return false;
    char last = 0;
    ssize_t read = 0;
    do {
        read = ::pread(file.get(), &last, 1, size - 1);
    } while (read < 0 && errno == EINTR);
    if (read < 0)
        throw lastSystemError("read", path);
    return read == 1 && last != '\n';
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The folder that holds the path, opened so that every later step names its entries relative to
// the same folder even if the folder's own path changes meanwhile.
FileDescriptor openFolderOf(const std::filesystem::path& path) {
    std::error_code error;
    FileDescriptor folder = FileDescriptor::open(folderOf(path), O_RDONLY | O_DIRECTORY, 0, error);
    if (!folder)
        throw FileError("open the folder of", path, error);
    return folder;
}

// Whatever already sits at the destination must be a regular file of the owner, or a symbolic
// link when the options allow replacing one; nothing there at all is fine too.
void requireReplaceableEntry(const FileDescriptor& folder, const std::filesystem::path& path,
                             const OwnedWriteOptions& options) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw FileError(Reason::notRegularFile, path);
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode) && options.replacesSymbolicLink)
            return;
        requireOwnedRegularFile(status, options.owner, path);
    } else if (errno != ENOENT) {
        throw lastSystemError("inspect", path);
    }
}

} // namespace

std::optional<OpenedOwnedFile> openOwnedFile(const std::filesystem::path& path,
                                             const OwnedOpenOptions& options) {
    std::error_code error;
    FileDescriptor file = openWithoutFollowing(path, options.flags, options.mode, error);
    if (error == std::errc::no_such_file_or_directory && !(options.flags & O_CREAT))
        return std::nullopt;
    if (!file)
        throw FileError("open", path, error);
    const struct stat status = statusOf(file, path);
    requireOwnedRegularFile(status, options.owner, path);
    requireSizeWithin(static_cast<std::size_t>(status.st_size), options.maximumSize, path);
    return OpenedOwnedFile{.file = std::move(file), .status = status};
}

FileDescriptor createOwnedFile(const std::filesystem::path& path, mode_t mode, int access) {
    std::error_code error;
    // O_EXCL with O_CREAT never follows a link: anything at the path, a link too, fails the call.
    FileDescriptor file =
        FileDescriptor::open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode, error);
    if (!file)
        throw FileError("create", path, error);
    // The umask may have narrowed the mode given to open.
    if (::fchmod(file.get(), mode) != 0) {
        const FileError failure = lastSystemError("set the permissions of", path);
        ::unlink(path.c_str());
        throw failure;
    }
    return file;
}

std::optional<std::string> readOwnedFile(const std::filesystem::path& path, std::size_t maximumSize,
                                         uid_t owner) {
    const std::optional<OpenedOwnedFile> opened =
        openOwnedFile(path, {.owner = owner, .maximumSize = maximumSize});
    if (!opened)
        return std::nullopt;
    // One byte past the limit is asked for, so a file that grew since fstat is caught as well.
    const std::size_t limit =
        maximumSize < std::numeric_limits<std::size_t>::max() ? maximumSize + 1 : maximumSize;
    std::string bytes = readAtMost(opened->file, limit, path);
    requireSizeWithin(bytes.size(), maximumSize, path);
    return bytes;
}

void writeOwnedFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                              const OwnedWriteOptions& options) {
    requireSizeWithin(bytes.size(), options.maximumSize, path);
    const FileDescriptor folder = openFolderOf(path);
    requireReplaceableEntry(folder, path, options);
    TemporaryFile temporary(folder, path, options.mode);
    writeAll(temporary.descriptor(), bytes, path);
    synchronize(temporary.descriptor(), path);
    temporary.replaceDestination();
    // The rename itself is only durable once the folder's entries are on disk.
    synchronize(folder, folderOf(path));
}

std::size_t removeInterruptedAtomicWrites(const std::filesystem::path& path) {
    const DirectoryStream listing(::opendir(folderOf(path).c_str()));
    if (!listing)
        return 0;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (TemporaryFile::isNameFor(path, entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    for (const std::string& name : leftovers) {
        // Such a write leaves a regular file of this user: anything else of that name is not its.
        struct stat status {};
        if (::fstatat(::dirfd(listing.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            removed += ::unlinkat(::dirfd(listing.get()), name.c_str(), 0) == 0 ? 1 : 0;
    }
    return removed;
}

std::size_t removeInterruptedAtomicWritesBeneath(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    std::size_t removed = 0;
    for (const fs::recursive_directory_iterator end; !error && entries != end; entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        if (TemporaryFile::isTemporaryName(entry.path().filename().string()) &&
            entry.is_regular_file(ignored) && !entry.is_symlink(ignored) && fs::remove(entry.path(), ignored))
            ++removed;
    }
    return removed;
}

void publishNewOwnedFile(const std::filesystem::path& path, std::string_view bytes,
                         const OwnedWriteOptions& options) {
    requireSizeWithin(bytes.size(), options.maximumSize, path);
    const FileDescriptor folder = openFolderOf(path);
    TemporaryFile temporary(folder, path, options.mode);
    writeAll(temporary.descriptor(), bytes, path);
    synchronize(temporary.descriptor(), path);
    temporary.linkAsNewDestination();
    synchronize(folder, folderOf(path));
}

bool linkOwnedFileAsNew(const std::filesystem::path& path, const std::filesystem::path& newName) {
    const std::optional<OpenedOwnedFile> opened = openOwnedFile(path);
    if (!opened)
        return false;
    // The descriptor's entry names the very file checked above, even if another file has taken
    // its path since.
    const std::string entry = "/proc/self/fd/" + std::to_string(opened->file.get());
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, newName.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw lastSystemError("create", newName);
    synchronize(openFolderOf(newName), folderOf(newName));
    return true;
}

void appendOwnedLine(const std::filesystem::path& path, std::string_view line,
                     const OwnedWriteOptions& options) {
    std::string record(line);
    if (!record.ends_with('\n'))
        record.push_back('\n');
    requireSizeWithin(record.size(), options.maximumSize, path);
    const int access = options.appendsOnFreshLine ? O_RDWR : O_WRONLY;
    const OpenedOwnedFile opened = *openOwnedFile(
        path, {.flags = access | O_APPEND | O_CREAT, .mode = options.mode, .owner = options.owner});
    const FileDescriptor& file = opened.file;
    const struct stat& before = opened.status;
    if (options.appendsOnFreshLine && endsPartWayThroughLine(file, before.st_size, path)) {
        record.insert(record.begin(), '\n');
        requireSizeWithin(record.size(), options.maximumSize, path);
    }
    // A single write of the whole record keeps lines from concurrent appenders apart.
    try {
        writeAll(file, record, path);
        synchronize(file, path);
    } catch (...) {
        // An append that fails part-way (a full disk) takes back what it wrote, so that the file
        // never ends in half a record to which the next append would glue its own.
        if (::ftruncate(file.get(), before.st_size) == 0)
            ::fsync(file.get());
        throw;
    }
}

void removeOwnedFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        throw lastSystemError("inspect", path);
    }
    requireOwnedRegularFile(status, currentUserID(), path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw lastSystemError("delete", path);
}

} // namespace corvane::platform
