#include "platform/files/ExposedEntry.hpp"

#include <cerrno>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// The system follows no more links than this in one resolution before it gives ELOOP.
constexpr int mostLinks = 40;

bool ownedByOther(const struct stat& status, uid_t user) {
    return status.st_uid != user && status.st_uid != 0;
}

bool othersMayWrite(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

struct stat entryStatus(const fs::path& entry) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0)
        throw lastSystemError("look at", entry);
    return status;
}

std::string linkTarget(const fs::path& link, const struct stat& status) {
    // The link's size is the length of its target; one byte more shows a target that grew since.
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0)
        throw lastSystemError("read the link", link);
    if (static_cast<std::size_t>(length) == target.size())
        throw FileError("read the link", link, std::make_error_code(std::errc::file_too_large));
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The components of a path's text, in order; the root and empty components left out.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> names;
    for (const fs::path& component : path.relative_path())
        if (!component.empty())
            names.push_back(component.string());
    return names;
}

// Why the folder is exposed, if it is.
std::optional<FileError> exposedFolder(const fs::path& folder, const struct stat& status, uid_t user) {
    if (ownedByOther(status, user))
        return FileError(FileError::Reason::wrongOwner, folder);
    if (othersMayWrite(status) && (status.st_mode & S_ISVTX) == 0)
        return FileError(FileError::Reason::writableByOthers, folder);
    return std::nullopt;
}

} // namespace

std::optional<FileError> exposedEntry(const fs::path& path, uid_t user) {
    if (!path.is_absolute())
        throw FileError("look at", path, std::make_error_code(std::errc::invalid_argument));
    fs::path current = "/";
    if (auto exposed = exposedFolder(current, entryStatus(current), user))
        return exposed;
    std::deque<std::string> pending;
    for (std::string& name : components(path))
        pending.push_back(std::move(name));
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // The folder above was looked at on the way down.
            current = current.parent_path();
            continue;
        }
        const fs::path entry = current / name;
        const struct stat status = entryStatus(entry);
        if (S_ISLNK(status.st_mode)) {
            if (ownedByOther(status, user))
                return FileError(FileError::Reason::wrongOwner, entry);
            if (++links > mostLinks)
                throw FileError("look at", path,
                                std::make_error_code(std::errc::too_many_symbolic_link_levels));
            const fs::path target = linkTarget(entry, status);
            std::vector<std::string> names = components(target);
            pending.insert(pending.begin(), names.begin(), names.end());
            if (target.is_absolute())
                current = "/";
            continue;
        }
        if (pending.empty()) {
            // The entry the path leads to.
            if (S_ISDIR(status.st_mode))
                return exposedFolder(entry, status, user);
            if (ownedByOther(status, user))
                return FileError(FileError::Reason::wrongOwner, entry);
            if (othersMayWrite(status))
                return FileError(FileError::Reason::writableByOthers, entry);
            return std::nullopt;
        }
        if (!S_ISDIR(status.st_mode))
            throw FileError("look at", entry, std::make_error_code(std::errc::not_a_directory));
        if (auto exposed = exposedFolder(entry, status, user))
            return exposed;
        current = entry;
    }
    // The path was the root, or its links led back to a folder already looked at.
    return std::nullopt;
}

} // namespace corvane::platform
