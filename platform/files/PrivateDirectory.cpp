/*
 * Creates folders with mode 0700 and decides whether existing ones are private to the current
 * user. The ensure, require and open functions all end in requirePrivate, which judges a status
 * taken without following a link in the last component. createMissingDirectories applies a looser
 * rule: it follows links and asks only that the path ends at a folder.
 */
#include "platform/files/PrivateDirectory.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::platform {
namespace {

using Reason = FileError::Reason;

constexpr mode_t privateFolderMode = 0700;

// mkdir applies the umask, which may take away the owner's own bits.
void setPrivateMode(const std::filesystem::path& path) {
    std::error_code error;
    // fchmod does not work on an O_PATH descriptor, hence O_RDONLY; O_NOFOLLOW stops a link
    // swapped in after mkdir from redirecting the mode change.
    const FileDescriptor folder = FileDescriptor::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, error);
    if (!folder)
        throw FileError("open", path, error);
    if (::fchmod(folder.get(), privateFolderMode) != 0)
        throw lastSystemError("set the permissions of", path);
}

// A real folder of the current user that neither its group nor others can write.
void requirePrivate(const struct stat& status, const std::filesystem::path& path) {
    // Tested before the folder check, which a link would also fail, so that the error names the
    // link.
    if (S_ISLNK(status.st_mode))
        throw FileError(Reason::symbolicLink, path);
    if (!S_ISDIR(status.st_mode))
        throw FileError(Reason::notDirectory, path);
    if (status.st_uid != currentUserID())
        throw FileError(Reason::wrongOwner, path);
    // Group and others may still read: 0755 passes, while 0775 leaves 0020 after the mask and is
    // refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw FileError(Reason::writableByOthers, path);
}

} // namespace

void ensurePrivateDirectory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), privateFolderMode) == 0) {
        setPrivateMode(path);
    } else if (errno != EEXIST) {
        // EEXIST says only that the name is taken, by anything at all; the check below decides
        // whether it is acceptable.
        throw lastSystemError("create the folder", path);
    }
    requirePrivateDirectory(path);
}

void requirePrivateDirectory(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        throw lastSystemError("inspect", path);
    requirePrivate(status, path);
}

FileDescriptor openPrivateDirectory(const std::filesystem::path& path) {
    std::error_code error;
    // O_PATH with O_NOFOLLOW opens a symbolic link itself, so that the check below names it.
    FileDescriptor folder = FileDescriptor::open(path, O_PATH | O_NOFOLLOW, 0, error);
    if (!folder)
        throw FileError("inspect", path, error);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        throw lastSystemError("inspect", path);
    requirePrivate(status, path);
    return folder;
}

void createMissingDirectories(const std::filesystem::path& path) {
    if (path.empty())
        return;
    std::filesystem::path folder;
    // For "/a/b" the folder grows as "/", "/a", "/a/b", so each parent is handled before its
    // child.
    for (const auto& component : path) {
        folder /= component;
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0)
            continue;
        if (::mkdir(folder.c_str(), privateFolderMode) == 0) {
            setPrivateMode(folder);
        } else if (errno != EEXIST) {
            throw lastSystemError("create the folder", folder);
        }
    }
    // A dangling link as the last component gets through the loop, since mkdir answers EEXIST;
    // this stat then fails on it.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw lastSystemError("inspect", path);
    if (!S_ISDIR(status.st_mode))
        throw FileError(FileError::Reason::notDirectory, path);
}

} // namespace corvane::platform
